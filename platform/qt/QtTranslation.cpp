#include "platform/qt/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace platform {

namespace {

constexpr char kTranslatorName[] = "QtUkrainianTranslation";
constexpr char kSupplementName[] = "QtUkrainianSupplement";

// Texts Qt 6 moved to a context of their own, which Qt's catalogue of this system does not have yet: the file
// dialog's file types of folders and drives.
struct MissingText
{
    const char* context;
    const char* source;
    const char* text;
};

constexpr MissingText kMissingTexts[] = {
    {"QAbstractFileIconProvider", "Drive", "Диск"},
    {"QAbstractFileIconProvider", "Folder", "Тека"},
    {"QAbstractFileIconProvider", "Unknown", "Невідомо"},
};

// Installed after Qt's catalogue, so it is asked first; it answers only its own few texts and leaves the rest to
// Qt's catalogue.
class QtTextsSupplement final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (context == nullptr || sourceText == nullptr) {
            return {};
        }
        for (const MissingText& t : kMissingTexts) {
            if (std::strcmp(context, t.context) == 0 && std::strcmp(sourceText, t.source) == 0) {
                return QString::fromUtf8(t.text);
            }
        }
        return {};
    }

    bool isEmpty() const override { return false; }
};

} // namespace

bool installQtTranslation()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    // Owned by the application, so it goes with it; its name marks an application that has it already.
    if (app->findChild<QTranslator*>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly) != nullptr) {
        return true;
    }
    auto* translator = new QTranslator(app);
    translator->setObjectName(QLatin1String(kTranslatorName));
    if (!translator->load(QStringLiteral("qtbase_uk"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    auto* supplement = new QtTextsSupplement(app);
    supplement->setObjectName(QLatin1String(kSupplementName));
    QCoreApplication::installTranslator(supplement);
    return true;
}

} // namespace platform
