#pragma once

// Qt's own texts as users of the running application see them: a standard message box and Qt's own (not the
// desktop's) file dialog with its file list, in Ukrainian.

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace qax::test {

// As UTF-8, so a mismatch reads as text.
inline std::string withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&')).toStdString();
}

inline void expectUkrainianQtTexts()
{
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("Питання"),
                    QStringLiteral("Продовжити?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);

    const struct
    {
        QMessageBox::StandardButton button;
        const char* text;
    } buttons[] = {{QMessageBox::Yes, "Так"}, {QMessageBox::No, "Ні"}, {QMessageBox::Cancel, "Скасувати"}};

    for (const auto& b : buttons) {
        ASSERT_NE(box.button(b.button), nullptr);
        EXPECT_EQ(withoutMnemonic(box.button(b.button)->text()), b.text);
    }

    QFileDialog dialog(nullptr, QStringLiteral("Відкрити файл"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);

    const struct
    {
        const char* label;
        const char* text;
    } labels[] = {{"lookInLabel", "Перегляд в:"}, {"fileNameLabel", "Ім'я файлу:"}, {"fileTypeLabel", "Тип файлів:"}};

    for (const auto& l : labels) {
        SCOPED_TRACE(l.label);
        auto* label = dialog.findChild<QLabel*>(QLatin1String(l.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(withoutMnemonic(label->text()), l.text);
    }
    auto* buttonBox = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttonBox, nullptr);
    EXPECT_EQ(withoutMnemonic(buttonBox->button(QDialogButtonBox::Open)->text()), "Відкрити");
    EXPECT_EQ(withoutMnemonic(buttonBox->button(QDialogButtonBox::Cancel)->text()), "Скасувати");

    // The file list's types of folders and drives, which Qt's own catalogue may lack.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms").toStdString(),
              "Тека");
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Drive").toStdString(), "Диск");
}

} // namespace qax::test
