/*
 * Shows the database file in use with its counts of enterprise profiles and stored receipts, and
 * lets the user point the client at another file. FDatabasePath holds the path on view: it is read
 * from GetDatabasePath in the constructor, changed by ButtonChangeClick, and turned into label
 * texts by ShowDatabaseFacts with one count query per table. The choice of file goes through a
 * process-wide chooser that SetFileChooser can replace; without one a file dialog is shown. OK
 * stores the path with SetDatabasePath and ends with 1 only when it differs from the stored one,
 * otherwise with 2.
 */
#include "client/ui/SelectDatabaseForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Folders.h"
#include "client/core/ui/WindowSize.h"

#include "platform/qt/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace qax {

namespace {

// The width the path is shortened to.
constexpr int kPathWidth = 300;

// A function-local static shared by every dialog; it stays empty until SetFileChooser sets one.
TFormDatabaseSelect::FileChooser& Chooser()
{
    static TFormDatabaseSelect::FileChooser chooser;
    return chooser;
}

// "select COUNT(ID) as COUNT from <Table>" of the database at Path; 0 when no row comes back.
qlonglong CountOf(const QString& Path, const QString& Table)
{
    IQueryResultsPtr results;
    // Table is spliced into the SQL text; only the fixed names PROFILE and TICKET are passed.
    Core::NewQuery(Path)->Select(QStringLiteral("select COUNT(ID) as COUNT from %1").arg(Table), {}, results);
    if (!results || results->Eof()) {
        return 0;
    }
    return results->GetValue(QStringLiteral("COUNT")).toLongLong();
}

} // namespace

TFormDatabaseSelect::TFormDatabaseSelect(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormDatabaseSelect"));
    setWindowTitle(QStringLiteral("Вибір бази даних"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* current = new QLabel(QStringLiteral("Поточна база даних"), this);
    QFont bold = current->font();
    bold.setBold(true);
    current->setFont(bold);
    layout->addWidget(current);
    LabelCurrent = new QLabel(this);
    LabelCurrent->setObjectName(QStringLiteral("LabelCurrent"));
    LabelCurrent->setWordWrap(true);
    layout->addWidget(LabelCurrent);
    LabelProfiles = new QLabel(this);
    LabelProfiles->setObjectName(QStringLiteral("LabelProfiles"));
    layout->addWidget(LabelProfiles);
    LabelTickets = new QLabel(this);
    LabelTickets->setObjectName(QStringLiteral("LabelTickets"));
    layout->addWidget(LabelTickets);
    auto* shared = new QLabel(QStringLiteral("Спільне використання бази даних"), this);
    shared->setFont(bold);
    layout->addWidget(shared);
    auto* note = new QLabel(
        QStringLiteral("Якщо ви бажаєте розділяти профілі підприємств та прийняті квитанції з іншими користувачами, "
                       "налаштуйте всіх клієнтів на використання єдиного файлу бази даних. Він може знаходитись в "
                       "мережевій папці або на спільному диску. Наприклад, /mnt/office/zvit/database.sqlite"),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonChange = new QPushButton(QStringLiteral("Змінити..."), this);
    ButtonChange->setObjectName(QStringLiteral("ButtonChange"));
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonChange, &QPushButton::clicked, this, [this] { ButtonChangeClick(); });
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(ButtonChange);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    layout->addLayout(buttons);

    FDatabasePath = GetDatabasePath();
    ShowDatabaseFacts();
    FixSizeToFit(this, QSize(420, 0));
}

TFormDatabaseSelect::FileChooser TFormDatabaseSelect::SetFileChooser(FileChooser Value)
{
    // Returns the previous chooser so the caller can put it back.
    return std::exchange(Chooser(), std::move(Value));
}

void TFormDatabaseSelect::ShowDatabaseFacts()
{
    // The path is cut in the middle to 300 pixels; the tooltip keeps it whole.
    LabelCurrent->setText(LabelCurrent->fontMetrics().elidedText(FDatabasePath, Qt::ElideMiddle, kPathWidth));
    LabelCurrent->setToolTip(FDatabasePath);
    LabelProfiles->setText(
        QStringLiteral("Профілів підприємств: %1").arg(CountOf(FDatabasePath, QStringLiteral("PROFILE"))));
    LabelTickets->setText(
        QStringLiteral("Збережених квитанцій: %1").arg(CountOf(FDatabasePath, QStringLiteral("TICKET"))));
}

void TFormDatabaseSelect::ButtonChangeClick()
{
    // The chooser or dialog starts in the folder of the database on view.
    const QString folder = QFileInfo(FDatabasePath).absolutePath();
    QString chosen;
    if (Chooser()) {
        chosen = Chooser()(this, folder);
    } else {
        // A name that does not exist yet is accepted: the query layer creates the database there.
        QFileDialog dialog(this, QString(), QString(), QStringLiteral("Файл бази даних (*.sqlite)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        platform::prepareFileDialog(dialog, folder);
        dialog.selectFile(QStringLiteral("database.sqlite"));
        if (dialog.exec() == QDialog::Accepted) {
            chosen = dialog.selectedFiles().value(0);
        }
    }
    // A cancelled dialog, or a chooser that returns empty text, leaves the path and labels
    // unchanged.
    if (chosen.isEmpty()) {
        return;
    }
    const QString old = FDatabasePath;
    FDatabasePath = chosen;
    // If counting in the chosen file raises, the error is shown and the old path and its counts
    // come back; this second ShowDatabaseFacts is outside the try, so a failure there propagates.
    try {
        ShowDatabaseFacts();
    } catch (const std::exception& E) {
        ShowErrorMessage(QString::fromUtf8(E.what()));
        FDatabasePath = old;
        ShowDatabaseFacts();
    }
}

void TFormDatabaseSelect::ButtonOKClick()
{
    // Comparing with the stored path means choosing a file and then going back to the original
    // still ends with 2.
    if (FDatabasePath != GetDatabasePath()) {
        SetDatabasePath(FDatabasePath);
        done(1);
    } else {
        done(2);
    }
}

} // namespace qax
