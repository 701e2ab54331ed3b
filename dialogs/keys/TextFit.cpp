#include "TextFit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QSet>

#include <algorithm>

namespace tarvel {

void growToText(QLabel* label)
{
    if (label->wordWrap()) {
        label->resize(label->width(), qMax(label->height(), label->heightForWidth(label->width())));
    } else {
        label->resize(label->size().expandedTo(label->sizeHint()));
    }
}

void growToText(QAbstractButton* button)
{
    button->resize(button->size().expandedTo(button->sizeHint()));
}

void keepAfter(QWidget* w, const QWidget* before, int gap)
{
    w->move(qMax(w->x(), before->geometry().right() + 1 + gap), w->y());
}

void keepAfterShrinking(QWidget* w, const QWidget* before, int gap)
{
    const int right = w->geometry().right();
    const int left = qMax(w->x(), before->geometry().right() + 1 + gap);
    w->setGeometry(left, w->y(), qMax(1, right + 1 - left), w->height());
}

void alignRight(QWidget* first, QWidget* second, int right, int gap)
{
    second->move(right - second->width(), second->y());
    first->move(second->x() - gap - first->width(), first->y());
}

void flowDown(QWidget* container, int gap)
{
    QList<QWidget*> items;
    for (QWidget* w : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isWindow()) {
            items << w;
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    });
    QHash<const QWidget*, int> designedTop;
    for (const QWidget* w : items) {
        designedTop.insert(w, w->y());
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        QWidget* w = items[i];
        int top = w->y();
        for (bool moved = true; moved;) {
            moved = false;
            for (qsizetype j = 0; j < i; ++j) {
                const QRect above = items[j]->geometry();
                if (designedTop.value(items[j]) < designedTop.value(w) && above.left() <= w->geometry().right()
                    && w->x() <= above.right() && above.bottom() >= top) {
                    top = above.bottom() + 1 + gap;
                    moved = true;
                }
            }
        }
        w->move(w->x(), top);
    }
}

void growToChildren(QWidget* window, int margin)
{
    QSize need = window->size();
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            need = need.expandedTo(QSize(child->geometry().right() + 1 + margin, child->geometry().bottom() + 1));
        }
    }
    if (need != window->size()) {
        window->setFixedSize(need);
    }
}

namespace {

qsizetype commonEnd(const QString& a, const QString& b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
        ++n;
    }
    return n;
}

// Orders texts as they read from their last character back: texts that end alike stand together.
bool endsBefore(const QString& a, const QString& b)
{
    for (qsizetype n = 0; n < a.size() && n < b.size(); ++n) {
        const QChar x = a[a.size() - 1 - n];
        const QChar y = b[b.size() - 1 - n];
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// Characters after the ellipsis of a shortened text.
qsizetype tailAfterEllipsis(const QString& shortened)
{
    const qsizetype at = shortened.lastIndexOf(QChar(0x2026));
    return at < 0 ? shortened.size() : shortened.size() - at - 1;
}

// The folder a path names its entry in; empty for a text that is no path.
QString parentFolder(const QString& path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at > 0 ? path.left(at) : QString();
}

// Characters at the start of every one of rows.
qsizetype commonStart(const QStringList& rows)
{
    qsizetype n = rows.isEmpty() ? 0 : rows.first().size();
    for (const QString& row : rows) {
        qsizetype same = 0;
        while (same < n && same < row.size() && row[same] == rows.first()[same]) {
            ++same;
        }
        n = same;
    }
    return n;
}

// For each of texts (all different), the characters at its end that tell it from every other one: one more than the
// longest end it shares with any, as far as the text reaches; none when it has nothing to be told from. Ordered by
// their ends, the text that shares the longest end with one stands next to it, so only neighbours are compared.
QHash<QString, qsizetype> endsApart(QStringList texts)
{
    std::sort(texts.begin(), texts.end(), endsBefore);
    QHash<QString, qsizetype> keep;
    keep.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        qsizetype shared = -1;
        if (i > 0) {
            shared = commonEnd(texts[i], texts[i - 1]);
        }
        if (i + 1 < texts.size()) {
            shared = std::max(shared, commonEnd(texts[i], texts[i + 1]));
        }
        keep.insert(texts[i], shared < 0 ? 0 : std::min(shared + 1, texts[i].size()));
    }
    return keep;
}

// Where rows too long for width and sharing their beginning are all cut, dropping the same leading characters from
// each, so that what follows the ellipsis lines up and reads the same up to where they part; -1 when the parts after
// their shared beginning that keep each apart from all (every row beside them, as endsApart gives) do not fit even
// so. A cut at a folder separator is taken when there is one in reach: the rows are the entries of one folder, so
// their separators up to there stand at the same places.
qsizetype
sharedCut(const QStringList& rows, const QHash<QString, qsizetype>& keep, const QFontMetrics& metrics, int width)
{
    qsizetype last = commonStart(rows);
    for (const QString& row : rows) {
        last = std::min(last, row.size() - std::max<qsizetype>(1, keep.value(row)));
    }
    const int room = width - metrics.horizontalAdvance(QChar(0x2026));
    const auto fits = [&](qsizetype cut) {
        return std::all_of(rows.begin(), rows.end(), [&](const QString& row) {
            return metrics.horizontalAdvance(row.mid(cut)) <= room;
        });
    };
    if (last < 0 || !fits(last)) {
        return -1;
    }
    // The fewest dropped characters that let every row fit: a longer cut fits whenever a shorter one does.
    qsizetype low = 0;
    qsizetype high = last;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (fits(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const qsizetype separator = rows.first().indexOf(QLatin1Char('/'), low);
    return separator >= 0 && separator <= last ? separator : low;
}

// A row shortened on its own: the shown end must reach back to the last of its keep characters, those in which it
// differs from each of the others.
QString elideKeeping(const QString& text, qsizetype keep, const QFontMetrics& metrics, int width)
{
    const QString middle = metrics.elidedText(text, Qt::ElideMiddle, width);
    if (tailAfterEllipsis(middle) >= keep) {
        return middle;
    }
    const QString left = metrics.elidedText(text, Qt::ElideLeft, width);
    if (tailAfterEllipsis(left) >= keep) {
        return left;
    }
    // The difference lies further from the end than the row can show with that end: show the difference itself.
    const QString from = text.mid(text.size() - keep);
    return QChar(0x2026)
           + metrics.elidedText(from, Qt::ElideRight, std::max(0, width - metrics.horizontalAdvance(QChar(0x2026))));
}

} // namespace

QStringList elideApart(const QStringList& rows, const QFontMetrics& metrics, int width)
{
    QStringList texts = rows;
    texts.removeDuplicates();
    const QHash<QString, qsizetype> keep = endsApart(texts);
    // Shortened folders in one folder are cut at one place, so their shared beginning reads alike, when dropping some
    // of it is enough.
    QSet<QString> tooLong;
    QHash<QString, QStringList> shortenedIn;
    for (const QString& text : std::as_const(texts)) {
        if (metrics.horizontalAdvance(text) <= width) {
            continue;
        }
        tooLong.insert(text);
        if (const QString folder = parentFolder(text); !folder.isEmpty()) {
            shortenedIn[folder] << text;
        }
    }
    QHash<QString, qsizetype> cutIn;
    for (auto at = shortenedIn.cbegin(); at != shortenedIn.cend(); ++at) {
        if (at.value().size() > 1) {
            cutIn.insert(at.key(), sharedCut(at.value(), keep, metrics, width));
        }
    }
    QStringList shown;
    shown.reserve(rows.size());
    for (const QString& text : rows) {
        if (!tooLong.contains(text)) {
            shown << text;
        } else if (const qsizetype cut = cutIn.value(parentFolder(text), -1); cut >= 0) {
            shown << QChar(0x2026) + text.mid(cut);
        } else {
            shown << elideKeeping(text, keep.value(text), metrics, width);
        }
    }
    return shown;
}

} // namespace tarvel
