#pragma once

// The CRL viewer: a summary panel (issuer, number, issue times in UTC, purpose) over two lists, the CRL's general
// fields and its revoked certificates; selecting a revoked certificate shows its number, time and reason in the
// detail pane. It neither prints nor saves, and never releases the CRL it is given.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

namespace tarvel {

class TCRLForm : public TViewerForm
{
public:
    TCRLForm();

    // Fills both lists and the summary; false when a part of the CRL cannot be read.
    bool FillFields(SFennixObject* fennix, FnxCRL* crl);

    void DataListView2SelectItem(QTreeWidgetItem* item, bool selected);

    QTreeWidget* DataListView1; // the frame's field list
    QWidget* SplitPanel1;
    QLabel* DataLabel2;
    QTreeWidget* DataListView2;
    QLabel* IssuerLabel;
    QLabel* NumberLabel;
    QLabel* UpdatesLabel;
    QLabel* UsageLabel;
};

} // namespace tarvel
