#pragma once

// The frame every viewer of the library shares: a white title panel, the field list with its detail pane (or a
// summary panel in its place in the two-panel viewers), and a bottom panel with the OK button and the viewer's
// links. Rows enter the list only through AddField; the list can be printed, saved as RTF, and a value copied.
// The printer setup and the save dialog stand behind replaceable functions, so tests can answer them.

#include "ViewerDocument.h"

#include <QDialog>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace tarvel {

class TImageLinkFrame;

// What one viewer class fixes of the shared frame.
struct ViewerKind
{
    QString objectName;
    QString caption;     // window caption
    QString title;       // TopLabel
    QString fieldsLabel; // FieldsLabel
    QSize clientSize;
    bool printable = true;     // the list's pop-up menu (print, save)
    bool printLink = false;    // "Друкувати..." in the bottom panel
    bool twoPanel = false;     // a summary panel over the field list
    int leadingLineFeeds = 0;  // first line of the printout
    QString printJob;          // the part after "CA."
    int memoLineCap = 0;       // 0: the memo shows all its lines, no scroll bar
    QString savedClosingLabel; // "Час запису:" or "Час формування:"
    QString labelColumn = QStringLiteral("Тип поля");
    int labelColumnWidth = 190;
    int valueColumnWidth = 215;
};

// The printer setup: false when the user cancels; it may throw.
using PrinterSetup = std::function<bool(QPrinter& printer, QWidget* parent)>;

// The save dialog: the chosen file, nullopt when cancelled.
struct SaveRequest
{
    QString title;
    QString filter;
    QString defaultSuffix;
};

using SaveFileChooser = std::function<std::optional<QString>(QWidget* parent, const SaveRequest& request)>;

// Replace the standard dialogs (QPrintDialog, QFileDialog); an empty function restores them. Each returns the one
// it replaces.
PrinterSetup setPrinterSetup(PrinterSetup setup);
SaveFileChooser setSaveFileChooser(SaveFileChooser chooser);

// An error box of the library ("Повідомлення оператору", error icon) over parent (may be null).
void viewerError(QWidget* parent, const QString& text);

// Pictures of the viewers: list pictures (16x16) 0 and 1, the menu pictures 2 (print), 3 (save), 4 (copy), and
// the 32x32 pictures of the title panel and summaries.
QPixmap viewerListPicture(int index);
enum class ViewerPicture
{
    Certificate,
    Signed,
    Encrypted,
    Person,
    Server,
};
QPixmap viewerPicture(ViewerPicture which);

class TViewerForm : public QDialog
{
public:
    explicit TViewerForm(const ViewerKind& kind);
    ~TViewerForm() override;

    // Appends a row when value is non-empty or topLevel is set; a top-level row shows picture `picture` of the
    // list's pictures. Label and value are code page 1251.
    void AddField(const std::string& label, const std::string& value, bool topLevel, int picture = 0);
    // Empties the list and the memo and hides the detail pane.
    void ClearFields();

    const std::vector<ViewerField>& fields() const { return fields_; }

    // The document of the list for printing (true) or saving (false).
    std::vector<std::string> documentLines(bool printing) const;

    // Builds the document and prints it on the printer the setup chose; false when that failed.
    bool PrintFields();

    // Handlers of the list, the menus and the links.
    void DataListViewSelectItem(QTreeWidgetItem* item, bool selected);
    void DPM1MenuItemClick();
    void PMMenuItem1Click();
    void PMMenuItem2Click();
    virtual void CommonImageLinkFrameLabelClick();
    virtual void DetailedImageLinkFrameLabelClick();

    // The printer the setup works on.
    QPrinter& printer();
    // Runs the printer setup: true when confirmed; false when cancelled or, with *failed set, when it threw.
    bool runPrinterSetup(bool* failed);

    const ViewerKind& kind() const { return kind_; }

    QWidget* TopPanel;
    QLabel* Image;
    QLabel* TopLabel;
    QWidget* DetailedContentPanel;
    QLabel* FieldsLabel;
    QWidget* DetailedPanel;
    QTreeWidget* DataListView;
    QWidget* DetailedBottomPanel;
    QWidget* SplitPanel;
    QLabel* DataLabel;
    QPlainTextEdit* DataMemo;
    QTextEdit* PrintRichEdit;
    QWidget* CommonPanel = nullptr;
    QWidget* BottomPanel;
    QPushButton* OKButton;
    TImageLinkFrame* PrintImageLinkFrame = nullptr;
    TImageLinkFrame* CommonImageLinkFrame = nullptr;
    TImageLinkFrame* DetailedImageLinkFrame = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* PMMenuItem1 = nullptr;
    QAction* PMMenuItem2 = nullptr;
    QMenu* DataPopupMenu;
    QAction* DPM1MenuItem;

    void reject() override;

protected:
    // A link frame with its picture and text, whose label runs handler when clicked.
    TImageLinkFrame*
    makeLink(QWidget* parent, const QString& name, const QString& text, int x, int y, std::function<void()> handler);
    // A white panel.
    static QWidget* whitePanel(QWidget* parent, const QString& name);
    // Bold variant of the form's font.
    QFont boldFont() const;
    // Shows the summary panel in front and hides the field list and the "Загальна інформація..." link.
    void showCommonPanel();
    void showDetailedPanel();

private:
    void sizeMemo();
    void fitLabelColumn(QTreeWidgetItem* item);
    void onSelectionChanged();

    ViewerKind kind_;
    std::vector<ViewerField> fields_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace tarvel
