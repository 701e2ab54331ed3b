#pragma once

class QLabel;
class QString;
class QWidget;

namespace qax {

// The band across the top of a work page: a bold title over a line of guidance, white on the program's blue.
// The band is named "PanelHeader"; its labels are returned through Title and Guidance.
QWidget* NewHeaderBand(
    QWidget* Parent, const QString& TitleText, const QString& GuidanceText, QLabel*& Title, QLabel*& Guidance);

} // namespace qax
