#pragma once

// The protected-data viewer and its e-mail flavour: who signed or sent the data and when, taken from the signer
// record the provider filled while it unprotected them. Nothing is read through the facade.

#include "ViewerForm.h"

#include "tarvel/Tarvel.h"

class QListWidget;

namespace tarvel {

class TCMSInfoForm : public TViewerForm
{
public:
    TCMSInfoForm();

    // signedData: the data carry a signature; encrypted: they were encrypted; person: the owner is a person
    // (not a technical means).
    void FillFields(const SignerInfo& info, bool signedData, bool encrypted, bool person);

    QListWidget* TypeListView;
    QLabel* UserImage;
    QLabel* ServerImage;
    QLabel* UserI1TitleLabel;
    QLabel* UserI1Label;
    QLabel* UserI2TitleLabel;
    QLabel* UserI2Label;
    QLabel* UserI3TitleLabel;
    QLabel* UserI3Label;
    QLabel* IssuerTitleLabel;
    QLabel* IssuerLabel;
    QLabel* SerialTitleLabel;
    QLabel* SerialLabel;
    QLabel* TimeTitleLabel;
    QLabel* TimeLabel;
    QLabel* CertificateImage;
    QLabel* TimeImage;

protected:
    explicit TCMSInfoForm(const ViewerKind& kind);

    // What the e-mail flavour changes.
    struct Variant
    {
        QString kind;
        int typePicture;
        bool sender;
        int headingPicture;
        QString noTimeRow;
        QString noTimeTitle;
        QString noTimeValue;
    };

    void fill(const SignerInfo& info, bool person, const Variant& variant);

private:
    void build();
};

class TEMailCMSInfoForm : public TCMSInfoForm
{
public:
    TEMailCMSInfoForm();

    void FillFields(const SignerInfo& info, bool person);
};

} // namespace tarvel
