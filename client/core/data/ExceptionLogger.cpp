/*
 * Keeps an XML journal of exceptions in memory and writes it to its file. The constructor loads an
 * existing journal, or creates one with an empty Exceptions root and writes it at once. Each
 * LogException call appends an Exception element with the class, message, local date, program
 * settings, system details and the stack recorded for that exception object. Within this file,
 * save runs only for a new journal and from the destructor, which lays the tree out with tabs and
 * writes it through WritePrivateFile.
 */
#include "client/core/data/ExceptionLogger.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"
#include "client/core/SafeXml.h"
#include "client/core/data/ExceptionTracking.h"

#include "platform/Library.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <cxxabi.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/sysinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace qax {

namespace {

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

void setAttr(xmlNode* node, const char* name, const QString& value)
{
    // The QByteArray from toUtf8 lives until the end of the full expression, long enough for
    // xmlSetProp, which copies the value.
    xmlSetProp(node, X(name), X(value.toUtf8().constData()));
}

xmlNode* addChild(xmlNode* parent, const char* name)
{
    return xmlNewChild(parent, nullptr, X(name), nullptr);
}

QString className(const std::exception& e)
{
    // typeid on the reference gives the dynamic type; when demangling fails, the mangled name is
    // written as it is.
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString messageOf(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e)) {
        return error->message();
    }
    return QString::fromUtf8(e.what());
}

QString param(const char* name)
{
    // A parameter lookup that raises leaves the attribute empty instead of ending the entry.
    try {
        return Core::Configuration()->GetParam(QString::fromLatin1(name), QString());
    } catch (...) {
        return {};
    }
}

// Value of "key : value" lines of /proc files such as cpuinfo and meminfo; empty when absent.
QString procValue(const char* file, const char* key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Files under /proc report no size, so they are read to the end rather than tested for it.
    const QByteArray wanted(key);
    // The first line whose trimmed key matches wins, so on a machine with several processors the
    // first processor's values are used.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == wanted) {
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    return {};
}

// Takes the first space-separated word as a number: "8123456 kB" gives 8123456, and text that is
// not a number gives 0.
int64_t kilobytes(const QString& text)
{
    return text.section(QLatin1Char(' '), 0, 0).toLongLong();
}

QString megabytes(int64_t bytes)
{
    return QStringLiteral("%1 Mb").arg(bytes / 1048576);
}

void fillProgramm(xmlNode* exception)
{
    xmlNode* programm = addChild(exception, "Programm");
    setAttr(programm, "Name", param("software_name"));
    setAttr(programm, "Version", param("software_version"));
    setAttr(programm, "Revision", param("software_revision"));
    setAttr(programm, "ModulePath", QString::fromStdString(platform::programPath().string()));
}

void fillOs(xmlNode* exception)
{
    xmlNode* os = addChild(exception, "OS");
    setAttr(os, "System", QString::fromStdString(platform::operatingSystemName()));
    // The product type and service pack of the other system have no counterpart here.
    setAttr(os, "Version", QString());
    setAttr(os, "SP", QString());

    xmlNode* processor = addChild(os, "Processor");
    setAttr(processor, "Manufacturer", procValue("/proc/cpuinfo", "vendor_id"));
    setAttr(processor, "CPUName", procValue("/proc/cpuinfo", "model name"));
    // An absent "cpu MHz" line reads as 0; adding 0.5 before the cast rounds to the nearest whole,
    // e.g. 2893.6 gives "2894 Mhz".
    const double mhz = procValue("/proc/cpuinfo", "cpu MHz").toDouble();
    setAttr(processor, "Frequency", QStringLiteral("%1 Mhz").arg(static_cast<int64_t>(mhz + 0.5)));

    xmlNode* display = addChild(os, "Display");
    int width = 0;
    int height = 0;
    int depth = 0;
    // Screen details need a GUI application; in a console program, or with no primary screen, the
    // attributes read "0x0" and "0 bit".
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            width = screen->size().width();
            height = screen->size().height();
            depth = screen->depth();
        }
    }
    setAttr(display, "ScreenRes", QStringLiteral("%1x%2").arg(width).arg(height));
    setAttr(display, "ColorDepth", QStringLiteral("%1 bit").arg(depth));

    struct sysinfo info
    {};

    if (sysinfo(&info) != 0) {
        throw Error(QStringLiteral("sysinfo failed"));
    }
    const int64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    const int64_t total = static_cast<int64_t>(info.totalram) * unit;
    const QString available = procValue("/proc/meminfo", "MemAvailable");
    // MemAvailable, given in kB, is preferred; sysinfo's freeram scaled by mem_unit is used only
    // when that line is absent.
    const int64_t free = available.isEmpty() ? static_cast<int64_t>(info.freeram) * unit : kilobytes(available) * 1024;
    xmlNode* physical = addChild(os, "PhisicalMemory");
    setAttr(physical, "Total", megabytes(total));
    setAttr(physical, "Free", megabytes(free));

    // The user half of a 64-bit address space (47 bits) less what the process has mapped.
    constexpr int64_t addressSpace = int64_t{1} << 47;
    // VmSize is the process's mapped size in kB; Total reads "134217728 Mb" (2^47 bytes), and Free
    // is that less the mapped size.
    const int64_t used = kilobytes(procValue("/proc/self/status", "VmSize")) * 1024;
    xmlNode* virtualMemory = addChild(os, "VirtualMemory");
    setAttr(virtualMemory, "Total", megabytes(addressSpace));
    setAttr(virtualMemory, "Free", megabytes(addressSpace - used));
}

void fillStack(xmlNode* exception, const std::exception& e)
{
    xmlNode* stack = addChild(exception, "Stack");
    // Frames are looked up by the exception object's address, so the entry lists the stack
    // recorded for this very object.
    for (const StackFrame& frame : RecordedStack(&e)) {
        xmlNode* procedure = addChild(stack, "Procedure");
        setAttr(procedure, "ProcName", frame.ProcName);
        setAttr(procedure, "ModuleName", frame.ModuleName);
        setAttr(procedure, "SourceName", frame.SourceName);
        setAttr(procedure, "LineNumber", QString::number(frame.LineNumber));
    }
}

// True only when there is at least one element child and every other child is blank text or a
// comment; nodes with text content are left untouched.
bool hasElementChildOnly(xmlNode* node)
{
    bool hasElement = false;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            hasElement = true;
        } else if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child) == 0) {
            return false;
        } else if (child->type != XML_TEXT_NODE && child->type != XML_COMMENT_NODE) {
            return false;
        }
    }
    return hasElement;
}

// Lays element-only content out one child per line, one tab per level.
void indent(xmlNode* node, int depth)
{
    if (!hasElementChildOnly(node)) {
        return;
    }
    // Old layout whitespace is removed first, so saving the same tree again does not pile up line
    // breaks.
    for (xmlNode* child = node->children; child != nullptr;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
    // With depth 0, each of the root's children gets "\n\t" in front and the closing tag gets
    // "\n"; comments are indented like elements.
    const QByteArray inner = "\n" + QByteArray(depth + 1, '\t');
    const QByteArray outer = "\n" + QByteArray(depth, '\t');
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        xmlAddPrevSibling(child, xmlNewDocText(node->doc, X(inner.constData())));
        if (child->type == XML_ELEMENT_NODE) {
            indent(child, depth + 1);
        }
    }
    xmlAddChild(node, xmlNewDocText(node->doc, X(outer.constData())));
}

} // namespace

TExceptionLogger::TExceptionLogger(const QString& FileName)
    : FFileName(FileName)
{
    // An existing journal that cannot be read or parsed raises here, and since construction fails
    // no destructor runs, so that file is not overwritten by this object.
    if (QFileInfo::exists(FileName)) {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly)) {
            throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
        }
        const QByteArray bytes = file.readAll();
        XmlDocPtr doc = ReadXmlSafely(bytes);
        if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
            throw Error(QStringLiteral("The exception journal \"%1\" is not well-formed XML").arg(FileName));
        }
        FXmlDoc = doc.release();
    } else {
        FXmlDoc = xmlNewDoc(X("1.0"));
        FXmlDoc->encoding = xmlStrdup(X("UTF-8"));
        xmlDocSetRootElement(FXmlDoc, xmlNewDocNode(FXmlDoc, nullptr, X("Exceptions"), nullptr));
        // The new journal is written at once, so the file exists even if no exception is ever
        // logged.
        save();
    }
}

TExceptionLogger::~TExceptionLogger()
{
    try {
        save();
    } catch (...) {
        // The entry is lost; the journal on disk stays as it was.
    }
    xmlFreeDoc(FXmlDoc);
}

void TExceptionLogger::LogException(const std::exception* E)
{
    if (E == nullptr) {
        return;
    }
    FException = E;
    try {
        // The Exception element is attached before it is filled, so a failure in a later step,
        // such as the sysinfo error, leaves a partial entry in the journal.
        xmlNode* exception = addChild(xmlDocGetRootElement(FXmlDoc), "Exception");
        setAttr(exception, "Class", className(*E));
        setAttr(exception, "Message", messageOf(*E));
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = QLocale::system();
        setAttr(exception,
                "Date",
                locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                    + locale.toString(now.time(), QLocale::LongFormat));
        fillProgramm(exception);
        fillOs(exception);
        fillStack(exception, *E);
    } catch (...) {}
}

void TExceptionLogger::save()
{
    // The layout is redone on every save because new entries are added without whitespace.
    indent(xmlDocGetRootElement(FXmlDoc), 0);
    xmlChar* out = nullptr;
    int size = 0;
    const char* encoding = FXmlDoc->encoding != nullptr ? reinterpret_cast<const char*>(FXmlDoc->encoding) : "UTF-8";
    xmlDocDumpMemoryEnc(FXmlDoc, &out, &size, encoding);
    if (out == nullptr) {
        throw Error(QStringLiteral("Cannot serialise the exception journal"));
    }
    const QByteArray bytes(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    WritePrivateFile(FFileName, bytes);
}

} // namespace qax
