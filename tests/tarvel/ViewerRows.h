#pragma once

// What the viewer suites read back from a filled viewer: its rows in UTF-8, a value by label, and the next
// modal window once it is up; and printing and saving a viewer into files.

#include "dialogs/viewers/ViewerForm.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace viewer_test {

struct Row
{
    std::string label; // UTF-8
    std::string value;
    bool topLevel = false;
    int picture = 0;
};

std::vector<Row> rows(const tarvel::TViewerForm& form);
std::vector<std::string> labels(const tarvel::TViewerForm& form);
// The value of the first row with that label; "<absent>" when there is none.
std::string valueOf(const tarvel::TViewerForm& form, const std::string& label);
bool has(const tarvel::TViewerForm& form, const std::string& label);
// UTF-8 to code page 1251.
std::string cp(const std::string& utf8);

// Runs action on the next modal dialog once it is up.
void onNextModal(std::function<void(QWidget*)> action);

// Saves the list as RTF and prints it to a PDF file in a scratch folder, through the viewer's own menu; the
// print job's title and the saved text (as unrtf reads it).
struct PrintedAndSaved
{
    QString jobTitle;
    qint64 pdfSize = 0;
    QString savedText;
};

PrintedAndSaved printAndSave(tarvel::TViewerForm& form);

// Saves a picture of the window under the build tree's screenshot folder.
bool screenshot(QWidget* window, const QString& name);

} // namespace viewer_test
