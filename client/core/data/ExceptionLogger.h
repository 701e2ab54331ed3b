// One entry of the exception journal: debug/<program>.errors, an XML document
//   <Exceptions>
//     <Exception Class Message Date>
//       <Programm Name Version Revision ModulePath/>
//       <OS System Version SP> <Processor/> <Display/> <PhisicalMemory/> <VirtualMemory/> </OS>
//       <Stack> <Procedure ProcName ModuleName SourceName LineNumber/> ... </Stack>
//     </Exception> ...
//   </Exceptions>
// indented with one tab per level. The journal is loaded whole, given one entry and written whole.
#pragma once

#include <QString>

#include <exception>
#include <memory>

struct _xmlDoc;

namespace qax {

class TExceptionLogger
{
public:
    // Loads the journal, or creates it with an empty "Exceptions" element and writes it at once.
    // Raises qax::Error when an existing journal cannot be read or is not well-formed.
    explicit TExceptionLogger(const QString& FileName);
    // Writes the journal back.
    virtual ~TExceptionLogger();
    TExceptionLogger(const TExceptionLogger&) = delete;
    TExceptionLogger& operator=(const TExceptionLogger&) = delete;

    // Appends one "Exception" element for E; failures inside are swallowed (the entry may stay incomplete).
    void LogException(const std::exception* E);

private:
    void save();

    QString FFileName;
    const std::exception* FException = nullptr;
    _xmlDoc* FXmlDoc = nullptr;
};

} // namespace qax
