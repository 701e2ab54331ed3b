#pragma once

// Shared by the key-dialog suites: a registry and key-media folders of the test's own, our key-media library
// (its test build, linked in) behind the provider's wrapper, and an answerer of the message boxes the dialogs
// open modally.

#include "outside/obel/ObelMedia.h"
#include "provider/core/media/KeyMediaWrapper.h"

#include "platform/Registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace keytest {

namespace fs = std::filesystem;

inline constexpr int kFileSystemType = 4;
inline constexpr int kProtectedType = 5;
inline constexpr int kHardwareType = 6;

// A registry, file-system key folders and the protected medium's folder, all in a temporary folder.
class KeyMediaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qax-key-dialogs-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        ::setenv("QAX_OBEL_TEST_MEDIA", (dir_ / "protected").c_str(), 1);
        fs::create_directories(dir_ / "protected" / "hardware");
        wrapper_.object()->ObelEnumDeviceTypes = &obel::enumDeviceTypes;
        wrapper_.object()->ObelGetInterface = &obel::getInterface;
    }

    void TearDown() override
    {
        ::unsetenv("QAX_REGISTRY_DIR");
        ::unsetenv("QAX_OBEL_TEST_MEDIA");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    ObelWrapper* obel() { return wrapper_.object(); }

    // Registers folder `name` (in folder `under` of the test's own) as device `order` of the file-system medium.
    std::string addKeyFolder(const std::string& name, int order, const std::string& under = {})
    {
        const fs::path folder = dir_ / under / name;
        fs::create_directories(folder);
        platform::RegistryKey key;
        EXPECT_TRUE(
            key.create(platform::HKEY_CURRENT_USER, "Software\\Velmora\\Key Medias\\File System\\Folders\\" + name));
        key.writeDword("OrderNumber", static_cast<platform::DWORD>(order));
        key.writeString("Path", folder.string());
        return folder.string();
    }

    // Writes one of the switches under a root: a number, or with asText the number as a text value.
    void setSwitch(platform::HKEY root, const char* name, platform::DWORD value, bool asText = false)
    {
        platform::RegistryKey key;
        ASSERT_TRUE(key.create(root, "SOFTWARE\\Velmora\\Holvard-1.3\\Key Medias\\Common"));
        if (asText) {
            key.writeString(name, std::to_string(value));
        } else {
            key.writeDword(name, value);
        }
    }

    fs::path dir_;
    nostrel::KeyMediaWrapper wrapper_;
};

// Answers the message boxes that open while it lives, in order, with the queued buttons; keeps their texts.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    void answer(QMessageBox::StandardButton button) { answers_.push_back(button); }

    std::vector<QString> texts;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Повідомлення оператору"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        texts.push_back(box->text());
        QMessageBox::StandardButton button = QMessageBox::Ok;
        if (!answers_.empty()) {
            button = answers_.front();
            answers_.pop_front();
        }
        if (QAbstractButton* b = box->button(button)) {
            b->click();
        } else {
            box->reject();
        }
    }

    QTimer timer_;
    std::deque<QMessageBox::StandardButton> answers_;
};

// Runs script on the modal dialog that the next call opens (once it is shown).
template <typename Form, typename Script> void onModal(Script script)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, script]() mutable {
        auto* form = dynamic_cast<Form*>(QApplication::activeModalWidget());
        if (form == nullptr || !form->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        script(form);
    });
    poll->start();
}

// Empty when the rows that shown shortens (at least two) are each an ellipsis and then the row without the same number
// of leading characters; else what differs.
inline QString droppedAtOneCut(const QStringList& rows, const QStringList& shown)
{
    QStringList faults;
    qsizetype dropped = -1;
    int shortened = 0;
    for (qsizetype i = 0; i < rows.size() && i < shown.size(); ++i) {
        if (shown[i] == rows[i]) {
            continue;
        }
        ++shortened;
        const QString kept = shown[i].mid(1);
        if (!shown[i].startsWith(QChar(0x2026)) || !rows[i].endsWith(kept)) {
            faults << QStringLiteral("\"%1\" is not a shortened beginning of \"%2\"").arg(shown[i], rows[i]);
        } else if (dropped < 0) {
            dropped = rows[i].size() - kept.size();
        } else if (rows[i].size() - kept.size() != dropped) {
            faults << QStringLiteral("\"%1\" drops %2 characters, the first shortened row %3")
                          .arg(shown[i])
                          .arg(rows[i].size() - kept.size())
                          .arg(dropped);
        }
    }
    if (shortened < 2) {
        faults << QStringLiteral("%1 rows shortened").arg(shortened);
    }
    return faults.join(QLatin1Char('\n'));
}

} // namespace keytest
