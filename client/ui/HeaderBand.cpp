/*
 * Builds the top band of a work page: a widget with a stylesheet background, holding a bold title
 * three points larger than the default font above a wrapping guidance label. It returns the band
 * and hands both labels back through the reference parameters so callers can change their texts
 * later.
 */
#include "client/ui/HeaderBand.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace qax {

QWidget*
NewHeaderBand(QWidget* Parent, const QString& TitleText, const QString& GuidanceText, QLabel*& Title, QLabel*& Guidance)
{
    auto* band = new QWidget(Parent);
    band->setObjectName(QStringLiteral("PanelHeader"));
    // A plain QWidget paints a stylesheet background only with this attribute set.
    band->setAttribute(Qt::WA_StyledBackground, true);
    band->setStyleSheet(QStringLiteral("#PanelHeader { background-color: #1f4e79; } QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(16, 8, 16, 8);
    Title = new QLabel(TitleText, band);
    Title->setObjectName(QStringLiteral("LabelHeader1"));
    QFont big = Title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    Title->setFont(big);
    Title->setWordWrap(true);
    Guidance = new QLabel(GuidanceText, band);
    Guidance->setObjectName(QStringLiteral("LabelHeader2"));
    Guidance->setWordWrap(true);
    layout->addWidget(Title);
    layout->addWidget(Guidance);
    return band;
}

} // namespace qax
