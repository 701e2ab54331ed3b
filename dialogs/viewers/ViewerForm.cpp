/*
 * The dialog that all viewers derive from. It has a white top panel with a picture and title, a
 * field list over a memo that shows the selected value in full, and a bottom bar with OK and
 * optional links; two-panel kinds add a summary panel that swaps with the list. Subclasses call
 * ClearFields and then AddField for each row. AddField fills the tree and also keeps the rows in
 * fields_, from which documentLines builds the printed and saved documents. Printer setup and the
 * save-file choice go through replaceable functions guarded by one mutex, with Qt's dialogs as
 * defaults. Failures end in a message box, not an exception.
 */
#include "ViewerForm.h"

#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"

#include "platform/MessageBox.h"
#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>
#include <stdexcept>

namespace tarvel {

namespace {

// The form's type: 8 pt, 11 pixels high; memo rows are two pixels taller than the type.
constexpr int kFontPixels = 11;
// The height sizeMemo gives each wrapped memo line.
constexpr int kMemoRowPixels = kFontPixels + 2;
// Top and bottom panels take fixed heights; the content area gets the rest. For example, 446 - 58
// - 44 = 344 pixels.
constexpr int kTopPanelHeight = 58;
constexpr int kBottomPanelHeight = 44;
constexpr int kSplitPanelHeight = 24;

// Guards both replaceable functions. Callers copy them under the lock and call the copy after the
// lock is released, so a dialog never runs with it held.
std::mutex seamMutex;
PrinterSetup printerSetupSeam;
SaveFileChooser saveChooserSeam;

// True only when the dialog is accepted. The dialog changes the printer's settings in place.
bool standardPrinterSetup(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> standardSaveChooser(QWidget* parent, const SaveRequest& request)
{
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Keeps the overwrite confirmation when an existing file is chosen.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
    platform::prepareFileDialog(dialog);
    // Cancelling, or accepting with no file, gives nullopt, and the save command then does
    // nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

// Runs a handler when a label is released under the mouse's left button.
class ClickFilter : public QObject
{
public:
    // The parent owns the filter, so it is deleted with the link frame it serves.
    ClickFilter(QObject* parent, std::function<void()> handler)
        : QObject(parent)
        , handler_(std::move(handler))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A left release is consumed, so the label does no further handling of it; every other
        // event passes through.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            handler_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

// A transparent square of size pixels, antialiased, with the drawing left to the callback.
QPixmap painted(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return picture;
}

const QColor kDark(0x0C, 0x23, 0x49);
const QColor kGold(0xC8, 0x9B, 0x2C);

} // namespace

PrinterSetup setPrinterSetup(PrinterSetup setup)
{
    std::lock_guard lock(seamMutex);
    PrinterSetup previous = std::move(printerSetupSeam);
    printerSetupSeam = std::move(setup);
    return previous;
}

SaveFileChooser setSaveFileChooser(SaveFileChooser chooser)
{
    std::lock_guard lock(seamMutex);
    SaveFileChooser previous = std::move(saveChooserSeam);
    saveChooserSeam = std::move(chooser);
    return previous;
}

void viewerError(QWidget* parent, const QString& text)
{
    platform::messageBox(text.toStdString(),
                         "Повідомлення оператору",
                         platform::MB_OK | platform::MB_ICONERROR,
                         static_cast<void*>(parent));
}

// Index 0 is a heading, 1 a gold heading, 2 print and 3 save; any other index, including an
// unknown row picture passed through AddField, draws the copy picture.
QPixmap viewerListPicture(int index)
{
    switch (index) {
    case 0: // a heading: a dark square
        return painted(16, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kDark);
            p.drawRoundedRect(3, 3, 10, 10, 2, 2);
        });
    case 1: // a heading of encrypted data: a gold square
        return painted(16, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kGold);
            p.drawRoundedRect(3, 3, 10, 10, 2, 2);
        });
    case 2: // print
        return painted(16, [](QPainter& p) {
            p.setPen(kDark);
            p.setBrush(Qt::white);
            p.drawRect(4, 1, 8, 6);
            p.setBrush(kDark);
            p.drawRect(1, 7, 14, 6);
        });
    case 3: // save
        return painted(16, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kDark);
            p.drawRect(2, 2, 12, 12);
            p.setBrush(Qt::white);
            p.drawRect(4, 3, 8, 4);
        });
    default: // copy
        return painted(16, [](QPainter& p) {
            p.setPen(kDark);
            p.setBrush(Qt::white);
            p.drawRect(2, 2, 8, 9);
            p.drawRect(6, 5, 8, 9);
        });
    }
}

// A 32-pixel picture for the top panel, drawn in the dark pen two pixels wide.
QPixmap viewerPicture(ViewerPicture which)
{
    return painted(32, [which](QPainter& p) {
        p.setPen(QPen(kDark, 2));
        switch (which) {
        case ViewerPicture::Certificate:
            p.setBrush(Qt::white);
            p.drawRect(3, 5, 26, 20);
            p.drawLine(8, 11, 24, 11);
            p.drawLine(8, 16, 20, 16);
            p.setBrush(kGold);
            p.drawEllipse(20, 18, 9, 9);
            break;
        case ViewerPicture::Signed:
            p.setBrush(Qt::white);
            p.drawRect(6, 3, 20, 26);
            p.drawLine(10, 22, 14, 18);
            p.drawLine(14, 18, 18, 23);
            p.drawLine(18, 23, 23, 16);
            break;
        case ViewerPicture::Encrypted:
            p.setBrush(Qt::NoBrush);
            p.drawArc(9, 3, 14, 16, 0, 180 * 16);
            p.drawLine(9, 11, 9, 15);
            p.drawLine(23, 11, 23, 15);
            p.setBrush(kGold);
            p.drawRect(6, 14, 20, 15);
            break;
        case ViewerPicture::Person:
            p.setBrush(kDark);
            p.drawEllipse(10, 3, 12, 12);
            p.drawRoundedRect(5, 17, 22, 13, 6, 6);
            break;
        case ViewerPicture::Server:
            p.setBrush(Qt::white);
            p.drawRect(8, 2, 16, 28);
            p.drawLine(11, 8, 21, 8);
            p.drawLine(11, 13, 21, 13);
            p.setBrush(kGold);
            p.drawEllipse(14, 22, 4, 4);
            break;
        }
    });
}

// The window colour is set to white with auto-fill, so the panel paints white under any style.
QWidget* TViewerForm::whitePanel(QWidget* parent, const QString& name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return w;
}

QFont TViewerForm::boldFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

TViewerForm::TViewerForm(const ViewerKind& kind)
    : kind_(kind)
{
    setObjectName(kind.objectName);
    setWindowTitle(kind.caption);
    // Called before the form gets its font and fixed size.
    setDialogFrame(this, true);
    QFont formFont(QStringLiteral("Microsoft Sans Serif"));
    formFont.setPixelSize(kFontPixels);
    setFont(formFont);
    setFixedSize(kind.clientSize);
    const int w = kind.clientSize.width();
    const int h = kind.clientSize.height();
    // Height left between the top and bottom panels. The detailed panel, the common panel and the
    // position of the detailed link all derive from it.
    const int contentHeight = h - kTopPanelHeight - kBottomPanelHeight;

    TopPanel = whitePanel(this, QStringLiteral("TopPanel"));
    TopPanel->setGeometry(0, 0, w, kTopPanelHeight);
    Image = new QLabel(TopPanel);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(16, 12, 32, 32);
    TopLabel = new QLabel(kind.title, TopPanel);
    TopLabel->setObjectName(QStringLiteral("TopLabel"));
    QFont titleFont = boldFont();
    titleFont.setPixelSize(13);
    TopLabel->setFont(titleFont);
    TopLabel->setGeometry(56, 19, w - 64, 20);
    auto* topLine = new QFrame(TopPanel);
    topLine->setObjectName(QStringLiteral("TopLineImage"));
    topLine->setFrameShape(QFrame::HLine);
    topLine->setGeometry(0, kTopPanelHeight - 1, w, 1);

    DetailedContentPanel = whitePanel(this, QStringLiteral("DetailedContentPanel"));
    DetailedContentPanel->setGeometry(0, kTopPanelHeight, w, contentHeight);
    FieldsLabel = new QLabel(kind.fieldsLabel, DetailedContentPanel);
    FieldsLabel->setObjectName(QStringLiteral("FieldsLabel"));
    FieldsLabel->setFont(boldFont());
    FieldsLabel->setGeometry(16, 8, w - 32, 16);
    DetailedPanel = whitePanel(DetailedContentPanel, QStringLiteral("DetailedPanel"));
    // Inset 16 pixels on each side and 28 from the top below the fields label, leaving 8 pixels at
    // the bottom.
    DetailedPanel->setGeometry(16, 28, w - 32, contentHeight - 36);
    auto* detailedLayout = new QVBoxLayout(DetailedPanel);
    detailedLayout->setContentsMargins(0, 0, 0, 0);
    detailedLayout->setSpacing(0);

    DataListView = new QTreeWidget(DetailedPanel);
    DataListView->setObjectName(QStringLiteral("DataListView"));
    DataListView->setColumnCount(2);
    DataListView->setHeaderLabels({kind.labelColumn, QStringLiteral("Значення")});
    DataListView->setHeaderHidden(true);
    DataListView->setRootIsDecorated(false);
    DataListView->setColumnWidth(0, kind.labelColumnWidth);
    DataListView->setColumnWidth(1, kind.valueColumnWidth);
    DataListView->setSelectionMode(QAbstractItemView::SingleSelection);
    DataListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    DataListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataListView->setIconSize(QSize(16, 16));
    // The list has stretch 1 and the bottom panel 0, so the list takes all spare height and the
    // memo panel only the height set on selection.
    detailedLayout->addWidget(DataListView, 1);

    DetailedBottomPanel = whitePanel(DetailedPanel, QStringLiteral("DetailedBottomPanel"));
    auto* bottomLayout = new QVBoxLayout(DetailedBottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    SplitPanel = whitePanel(DetailedBottomPanel, QStringLiteral("SplitPanel"));
    SplitPanel->setFixedHeight(kSplitPanelHeight);
    DataLabel = new QLabel(QStringLiteral("Значення:"), SplitPanel);
    DataLabel->setObjectName(QStringLiteral("DataLabel"));
    DataLabel->setFont(boldFont());
    DataLabel->setGeometry(0, 6, w - 32, 16);
    // Hidden. It only holds the document that PrintFields prints, in bold 8 pt like the RTF form.
    PrintRichEdit = new QTextEdit(SplitPanel);
    PrintRichEdit->setObjectName(QStringLiteral("PrintRichEdit"));
    PrintRichEdit->setGeometry(0, 0, 800, 10);
    QFont printFont = boldFont();
    printFont.setPointSize(8);
    PrintRichEdit->setFont(printFont);
    PrintRichEdit->document()->setDefaultFont(printFont);
    PrintRichEdit->setVisible(false);
    bottomLayout->addWidget(SplitPanel);
    DataMemo = new QPlainTextEdit(DetailedBottomPanel);
    DataMemo->setObjectName(QStringLiteral("DataMemo"));
    DataMemo->setReadOnly(true);
    DataMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    DataMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // With a line cap the memo can hold more lines than it shows, so the bar is always on and
    // sizeMemo subtracts its width.
    DataMemo->setVerticalScrollBarPolicy(kind.memoLineCap > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    DataMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DataMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    bottomLayout->addWidget(DataMemo);
    detailedLayout->addWidget(DetailedBottomPanel, 0);
    // Stays hidden until a row with a non-empty value is selected.
    DetailedBottomPanel->setVisible(false);

    DataPopupMenu = new QMenu(this);
    DataPopupMenu->setObjectName(QStringLiteral("DataPopupMenu"));
    DPM1MenuItem = DataPopupMenu->addAction(QIcon(viewerListPicture(4)), QStringLiteral("Скопіювати"));
    DPM1MenuItem->setObjectName(QStringLiteral("DPM1MenuItem"));
    connect(DPM1MenuItem, &QAction::triggered, this, [this] { DPM1MenuItemClick(); });
    // The memo's context menu offers only the copy command.
    connect(DataMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        DataPopupMenu->popup(DataMemo->mapToGlobal(at));
    });

    // The list's print and save menu depends on printable; the print link has its own flag,
    // printLink, so either can exist without the other.
    if (kind.printable) {
        PopupMenu = new QMenu(this);
        PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
        PMMenuItem1 = PopupMenu->addAction(QIcon(viewerListPicture(2)), QStringLiteral("Друкувати"));
        PMMenuItem1->setObjectName(QStringLiteral("PMMenuItem1"));
        PMMenuItem2 = PopupMenu->addAction(QIcon(viewerListPicture(3)), QStringLiteral("Зберегти у текстовий файл"));
        PMMenuItem2->setObjectName(QStringLiteral("PMMenuItem2"));
        connect(PMMenuItem1, &QAction::triggered, this, [this] { PMMenuItem1Click(); });
        connect(PMMenuItem2, &QAction::triggered, this, [this] { PMMenuItem2Click(); });
        DataListView->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(DataListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            PopupMenu->popup(DataListView->viewport()->mapToGlobal(at));
        });
    }
    // Each selection change, deselection included, goes through DataListViewSelectItem.
    connect(DataListView, &QTreeWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });

    // The common panel covers the same area as the detailed content and starts hidden, so the
    // field list shows first.
    if (kind.twoPanel) {
        CommonPanel = whitePanel(this, QStringLiteral("CommonPanel"));
        CommonPanel->setGeometry(0, kTopPanelHeight, w, contentHeight);
        CommonPanel->setVisible(false);
    }

    BottomPanel = whitePanel(this, QStringLiteral("BottomPanel"));
    BottomPanel->setGeometry(0, h - kBottomPanelHeight, w, kBottomPanelHeight);
    auto* bottomLine = new QFrame(BottomPanel);
    bottomLine->setObjectName(QStringLiteral("BottomLineImage"));
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setGeometry(0, 0, w, 1);
    OKButton = new QPushButton(QStringLiteral("OK"), BottomPanel);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Right-aligned with a 16-pixel margin in the bottom panel.
    OKButton->setGeometry(w - 16 - 75, 11, 75, 22);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    // Enter and Escape both close with OK.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    if (kind.printLink) {
        // Both the link and the print menu item go through PMMenuItem1Click, so they share the
        // setup and the error messages.
        PrintImageLinkFrame = makeLink(
            BottomPanel, QStringLiteral("PrintImageLinkFrame"), QStringLiteral("Друкувати..."), 16, 11, [this] {
                PMMenuItem1Click();
            });
        PrintImageLinkFrame->Image->setPixmap(viewerListPicture(2));
    }
    if (kind.twoPanel) {
        CommonImageLinkFrame = makeLink(BottomPanel,
                                        QStringLiteral("CommonImageLinkFrame"),
                                        QStringLiteral("Загальна інформація..."),
                                        16,
                                        11,
                                        [this] { CommonImageLinkFrameLabelClick(); });
        DetailedImageLinkFrame = makeLink(CommonPanel,
                                          QStringLiteral("DetailedImageLinkFrame"),
                                          QStringLiteral("Детальна інформація..."),
                                          16,
                                          contentHeight - 34,
                                          [this] { DetailedImageLinkFrameLabelClick(); });
        // Hidden while the field list shows; showDetailedPanel brings it back.
        CommonImageLinkFrame->setVisible(false);
    }
}

TViewerForm::~TViewerForm() = default;

void TViewerForm::reject()
{
    // Escape and the close box end the viewer as OK does.
    accept();
}

TImageLinkFrame* TViewerForm::makeLink(
    QWidget* parent, const QString& name, const QString& text, int x, int y, std::function<void()> handler)
{
    auto* frame = new TImageLinkFrame(parent);
    frame->setObjectName(name);
    frame->move(x, y);
    frame->Label->setText(text);
    frame->Label->adjustSize();
    // The frame is only as wide as its text, so it never covers its neighbours.
    frame->resize(frame->Label->x() + frame->Label->width() + 4, frame->height());
    frame->Image->setPixmap(viewerListPicture(0));
    // The filter is parented to the frame, so the handler lives exactly as long as the link.
    frame->Label->installEventFilter(new ClickFilter(frame, std::move(handler)));
    return frame;
}

void TViewerForm::AddField(const std::string& label, const std::string& value, bool topLevel, int picture)
{
    // Unlisted rows go neither to the tree nor to fields_, so the list and the document stay row
    // for row alike.
    if (!fieldIsListed(value, topLevel)) {
        return;
    }
    // Every row is a top-level item; the tree has no children and no root decoration.
    auto* item = new QTreeWidgetItem(DataListView, {fromNarrow(label.c_str()), fromNarrow(value.c_str())});
    if (topLevel) {
        item->setIcon(0, QIcon(viewerListPicture(picture)));
    }
    // Runs after the item is in the tree, so its row index is valid.
    fitLabelColumn(item);
    // The narrow originals are kept, and documents are built from these rather than from the
    // widget text.
    fields_.push_back(ViewerField{label, value, topLevel, picture});
}

void TViewerForm::fitLabelColumn(QTreeWidgetItem* item)
{
    // The label column is as wide as its longest label, so headings read in full whatever the font; the value column
    // gives up that width (a value is read in full in the memo under the list).
    QStyleOptionViewItem option;
    option.initFrom(DataListView);
    option.font = DataListView->font();
    option.fontMetrics = DataListView->fontMetrics();
    option.decorationSize = DataListView->iconSize();
    option.widget = DataListView;
    const QModelIndex index = DataListView->model()->index(DataListView->indexOfTopLevelItem(item), 0);
    // The delegate's hint counts the icon and padding as well as the text.
    const int need = DataListView->itemDelegate()->sizeHint(option, index).width();
    if (need > DataListView->columnWidth(0)) {
        DataListView->setColumnWidth(0, need);
        // For example, with widths 150 and 300 and a need of 200, the value column gets max(150,
        // 250) = 250; a need of 400 gives max(150, 50) = 150. The widths only grow during a fill.
        DataListView->setColumnWidth(
            1, qMax(kind_.valueColumnWidth / 2, kind_.labelColumnWidth + kind_.valueColumnWidth - need));
    }
}

void TViewerForm::ClearFields()
{
    DataListView->clear();
    // Resetting the widths lets a new fill fit the label column to its own labels.
    DataListView->setColumnWidth(0, kind_.labelColumnWidth);
    DataListView->setColumnWidth(1, kind_.valueColumnWidth);
    fields_.clear();
    DataMemo->clear();
    DetailedBottomPanel->setVisible(false);
}

void TViewerForm::onSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = DataListView->selectedItems();
    if (selected.isEmpty()) {
        // Nothing selected hides the memo panel.
        DataListViewSelectItem(nullptr, false);
    } else {
        DataListViewSelectItem(selected.first(), true);
    }
}

void TViewerForm::DataListViewSelectItem(QTreeWidgetItem* item, bool selected)
{
    // -1 for a null item or one that is not top-level in this list.
    const int row = item != nullptr ? DataListView->indexOfTopLevelItem(item) : -1;
    if (selected && row >= 0) {
        DataMemo->clear();
        // A heading's empty value is copied too and then hidden by the check below.
        DataMemo->setPlainText(item->text(1));
    }
    if (!selected || row < 0 || item->text(1).isEmpty()) {
        DetailedBottomPanel->setVisible(false);
        return;
    }
    DataLabel->setText(item->text(0) + QLatin1Char(':'));
    // Must come before the panel height, which adds the memo's new height to the split panel's.
    sizeMemo();
    // Moving the cursor to the start shows the beginning of a long value.
    QTextCursor start = DataMemo->textCursor();
    start.movePosition(QTextCursor::Start);
    DataMemo->setTextCursor(start);
    DetailedBottomPanel->setFixedHeight(SplitPanel->height() + DataMemo->height());
    DetailedBottomPanel->setVisible(true);
}

void TViewerForm::sizeMemo()
{
    // The memo's lines after word wrap, at the width its text has inside the panel.
    const int frame = DataMemo->frameWidth() * 2;
    const int bar = kind_.memoLineCap > 0 ? DataMemo->verticalScrollBar()->sizeHint().width() : 0;
    const qreal margin = DataMemo->document()->documentMargin() * 2;
    // Kept at least 1, so layout never gets a zero width.
    const qreal width = qMax<qreal>(1, DetailedPanel->width() - frame - bar - margin);
    int lines = 0;
    const QStringList paragraphs = DataMemo->toPlainText().split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, DataMemo->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        // An empty paragraph still takes one line.
        lines += qMax(count, 1);
    }
    // For example, 12 wrapped lines with a cap of 5 show 5, and the scroll bar reaches the rest.
    if (kind_.memoLineCap > 0 && lines > kind_.memoLineCap) {
        lines = kind_.memoLineCap;
    }
    // 13 pixels a line plus 10; for example, 3 lines give 49 pixels.
    DataMemo->setFixedHeight(lines * kMemoRowPixels + 10);
}

void TViewerForm::DPM1MenuItemClick()
{
    QString text = DataMemo->toPlainText();
    // Windows line ends in the clipboard text.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QApplication::clipboard()->setText(text);
}

std::vector<std::string> TViewerForm::documentLines(bool printing) const
{
    DocumentOptions options;
    // Printing adds the leading feeds and the print-time label; saving uses no feeds and the
    // kind's label. Each call takes the time anew.
    options.leadingLineFeeds = printing ? kind_.leadingLineFeeds : 0;
    options.closingLabel = toNarrow(printing ? QStringLiteral("Час друку:") : kind_.savedClosingLabel);
    options.now = viewerNow();
    return buildDocumentLines(fields_, options);
}

QPrinter& TViewerForm::printer()
{
    // Created on first use and kept for the form's life, so setup choices carry from one print to
    // the next.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *printer_;
}

bool TViewerForm::runPrinterSetup(bool* failed)
{
    *failed = false;
    // Copied under the lock and called after it is released.
    PrinterSetup setup;
    {
        std::lock_guard lock(seamMutex);
        setup = printerSetupSeam;
    }
    try {
        // A cancelled dialog returns false with failed still false, so PMMenuItem1Click shows no
        // message. An exception sets failed and gives the error message.
        return setup ? setup(printer(), this) : standardPrinterSetup(printer(), this);
    } catch (...) {
        *failed = true;
        return false;
    }
}

bool TViewerForm::PrintFields()
{
    try {
        const std::vector<std::string> lines = documentLines(true);
        QStringList text;
        for (const std::string& line : lines) {
            text << fromNarrow(line.c_str());
        }
        PrintRichEdit->clear();
        // Joined with line feeds as plain text, so each document line becomes one paragraph of the
        // printed document.
        PrintRichEdit->setPlainText(text.join(QLatin1Char('\n')));
        QPrinter& p = printer();
        // The job name is the "CA." prefix plus the kind's job.
        p.setDocName(QStringLiteral("CA.") + kind_.printJob);
        PrintRichEdit->document()->print(&p);
        // Counts as success unless the printer ended in the error or aborted state.
        return p.printerState() != QPrinter::Error && p.printerState() != QPrinter::Aborted;
    } catch (...) {
        return false;
    }
}

void TViewerForm::PMMenuItem1Click()
{
    bool failed = false;
    if (!runPrinterSetup(&failed)) {
        if (failed) {
            viewerError(this, QStringLiteral("Виникла помилка при друці"));
        }
        return;
    }
    if (!PrintFields()) {
        viewerError(this, QStringLiteral("Виникла помилка при друці"));
    }
}

void TViewerForm::PMMenuItem2Click()
{
    SaveFileChooser chooser;
    {
        std::lock_guard lock(seamMutex);
        chooser = saveChooserSeam;
    }
    const SaveRequest request{
        QStringLiteral("Збереження у текстовий файл"), QStringLiteral("Текстові файли (*.rtf)"), QStringLiteral("rtf")};
    // With no replacement set, the standard dialog is used; nullopt ends the command silently.
    const std::optional<QString> file = chooser ? chooser(this, request) : standardSaveChooser(this, request);
    if (!file) {
        return;
    }
    try {
        const std::vector<std::string> lines = documentLines(false);
        QStringList text;
        for (const std::string& line : lines) {
            text << fromNarrow(line.c_str());
        }
        PrintRichEdit->clear();
        PrintRichEdit->setPlainText(text.join(QLatin1Char('\n')));
        // The file is written from the narrow lines through rtfDocument, not from the edit's text.
        const std::string rtf = rtfDocument(lines);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves any existing file as it was.
        QSaveFile out(*file);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(rtf.data(), static_cast<qint64>(rtf.size())) != static_cast<qint64>(rtf.size())
            || !out.commit()) {
            // Sends open, short-write and commit failures to the one catch and its message.
            throw std::runtime_error("write");
        }
    } catch (...) {
        viewerError(this, QStringLiteral("Виникла помилка при збереженні у файл"));
    }
}

void TViewerForm::showCommonPanel()
{
    // Raised over the detailed content and shown alone. The link back to the common panel hides
    // while it is already on screen.
    CommonPanel->setVisible(true);
    CommonPanel->raise();
    DetailedContentPanel->setVisible(false);
    CommonImageLinkFrame->setVisible(false);
}

void TViewerForm::showDetailedPanel()
{
    // Brings back the field list and shows the link to the common panel.
    DetailedContentPanel->setVisible(true);
    DetailedContentPanel->raise();
    CommonPanel->setVisible(false);
    CommonImageLinkFrame->setVisible(true);
}

void TViewerForm::CommonImageLinkFrameLabelClick()
{
    // The constructor creates CommonPanel only for two-panel kinds; the check keeps other kinds
    // from reaching the panel swap.
    if (CommonPanel != nullptr) {
        showCommonPanel();
    }
}

void TViewerForm::DetailedImageLinkFrameLabelClick()
{
    // Same guard as above, for the way back to the field list.
    if (CommonPanel != nullptr) {
        showDetailedPanel();
    }
}

} // namespace tarvel
