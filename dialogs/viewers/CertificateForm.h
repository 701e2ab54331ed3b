#pragma once

// The certificate viewer: a summary panel (issuer, owner, validity, serial number, key usage) over the full
// field list, with a walk through the certificates paired with the shown one, printing, saving, and the field
// list as text without a window.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

class QPlainTextEdit;

namespace tarvel {

class TCertificateForm : public TViewerForm
{
public:
    TCertificateForm();

    // The first certificate and the number of certificates that can be shown (it and its paired ones).
    void setFirstCertificate(SFennixObject* fennix, FnxCertificate* certificate);

    int certificateCount() const { return count_; }

    int certificateIndex() const { return index_; }

    // Fills the list and the summary for one certificate; false (after its message) when a mandatory part
    // cannot be read.
    bool FillFields(SFennixObject* fennix, FnxCertificate* certificate);
    // The text of the field list (CR LF between lines, code page 1251).
    bool GetFieldsText(std::string& text);
    // Printer setup, then printing.
    bool PrintWithSetup();

    void AttachedImageLinkFrameLabelClick();
    void DetailedAttachedImageLinkFrameLabelClick();
    void CommonImageLinkFrameLabelClick() override;
    void DetailedImageLinkFrameLabelClick() override;

    QLabel* IssuerLabel;
    QLabel* SubjectLabel;
    QLabel* VLabel;
    QLabel* SNLabel;
    QLabel* KeyUsageLabel;
    TImageLinkFrame* AttachedImageLinkFrame;
    TImageLinkFrame* DetailedAttachedImageLinkFrame;
    QPlainTextEdit* TextMemo;

private:
    bool showNext();

    SFennixObject* fennix_ = nullptr;
    FnxCertificate* first_ = nullptr;
    int count_ = 1;
    int index_ = 0;
};

} // namespace tarvel
