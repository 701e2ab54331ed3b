// Records where each C++ exception is raised, so the exception journal can name the place of an error
// that was caught far from it. Every throw on every thread stores the raw return addresses of its stack
// (no allocation, no symbol lookup); names, files and lines are looked up only when an entry is written.
#pragma once

#include <QString>
#include <QVector>

namespace qax {

struct StackFrame
{
    QString ProcName;
    QString ModuleName; // file name of the program or library, without folder
    QString SourceName; // source file name, without folder
    int LineNumber = 0;
};

// Whether throws are being recorded (on from program start).
void StartExceptionTracking();
void StopExceptionTracking();

// The resolved stack of the exception object at `exceptionObject` raised on this thread (the address a
// catch clause binds to), or of the last exception raised on this thread when that one is not known.
// Innermost frame first; frames without a source location are left out. Empty when nothing was recorded.
QVector<StackFrame> RecordedStack(const void* exceptionObject);

} // namespace qax
