// The key folders of one folder (Arg: how many) as the key-media tree shows them, offscreen: the rows shortened all
// at once, a repaint of every row, and a painting of every row after the column's width changed.
#include "dialogs/keys/KeyMediaFrame.h"
#include "dialogs/keys/TextFit.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace tarvel {
namespace {

QApplication& application()
{
    static std::unique_ptr<QApplication> app = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        static int argc = 1;
        static char name[] = "bench_keymedia";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// An accountant's keys of many clients in one folder: one long path, then each client's tax code and the name of
// the key, so that rows differ only in a few digits before the same few endings.
QStringList keyFolders(int count)
{
    const QString under = QStringLiteral("/home/buhgalter/Документи/Ключі електронного підпису/Клієнти бюро/");
    const QString keys[] = {QStringLiteral("Директор"), QStringLiteral("Бухгалтер"), QStringLiteral("Печатка")};
    QStringList rows;
    for (int i = 0; i < count; ++i) {
        rows << under + QStringLiteral("%1 %2").arg(30000000 + 7919 * (i / 3)).arg(keys[i % 3]);
    }
    return rows;
}

// The time each row takes, out of the time each pass over Arg rows takes.
benchmark::Counter perRow(const benchmark::State& state)
{
    return benchmark::Counter(static_cast<double>(state.range(0)),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The frame's tree with one expanded folder of the given key folders, and a view item as the tree paints it.
struct Tree
{
    explicit Tree(int count)
    {
        auto* files = new QTreeWidgetItem(QStringList(QStringLiteral("Файлова система (каталоги системи)")));
        frame.TreeView->addTopLevelItem(files);
        for (const QString& row : keyFolders(count)) {
            files->addChild(new QTreeWidgetItem(QStringList(row)));
        }
        files->setExpanded(true);
        frame.show();
        QTreeWidget* tree = frame.TreeView;
        option.initFrom(tree);
        option.widget = tree;
        option.font = tree->font();
        option.fontMetrics = tree->fontMetrics();
        option.locale = tree->locale();
        option.showDecorationSelected = true;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.decorationAlignment = Qt::AlignCenter;
        option.decorationPosition = QStyleOptionViewItem::Left;
        const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
        option.decorationSize = QSize(icon, icon);
    }

    // The width of a row's cell: the tree's, less the folder's indentation.
    int cellWidth() const { return frame.TreeView->viewport()->width() - frame.TreeView->indentation(); }

    // Paints every row of the folder once, each in its own cell of the given width; what was drawn goes to canvas.
    void paintFolder(int width)
    {
        QTreeWidget* tree = frame.TreeView;
        const QModelIndex folder = tree->model()->index(0, 0);
        QPainter painter(&canvas);
        for (int row = 0; row < tree->model()->rowCount(folder); ++row) {
            const QModelIndex index = tree->model()->index(row, 0, folder);
            option.rect = QRect(tree->indentation(), 0, width, tree->visualRect(index).height());
            tree->itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }

    QApplication& app = application(); // before any widget
    TKeyMediaFrame frame;
    QStyleOptionViewItem option;
    QImage canvas{400, 40, QImage::Format_ARGB32_Premultiplied};
};

void BM_ElideOneFolder(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    const QStringList rows = keyFolders(static_cast<int>(state.range(0)));
    const QFontMetrics& metrics = tree.option.fontMetrics;
    const int room = tree.cellWidth() - 2 * (tree.frame.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    QStringList shown;
    for (auto _ : state) {
        shown = elideApart(rows, metrics, room);
    }
    // What is measured is the rows shortened together: each keeps its own end after an ellipsis.
    if (shown.size() != rows.size() || !shown.first().startsWith(QChar(0x2026))
        || !rows.first().endsWith(shown.first().mid(1))) {
        state.SkipWithError("the rows were not shortened at one place");
    }
    state.counters["per_row"] = perRow(state);
}

void BM_RepaintOneFolder(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    const int width = tree.cellWidth();
    tree.paintFolder(width);
    for (auto _ : state) {
        tree.paintFolder(width);
    }
    state.counters["per_row"] = perRow(state);
}

// Each pass at another width than the pass before: the rows are shortened anew in each.
void BM_PaintOneFolderAtANewWidth(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    const int width = tree.cellWidth();
    int pass = 0;
    for (auto _ : state) {
        tree.paintFolder(width - (++pass % 2));
    }
    state.counters["per_row"] = perRow(state);
}

BENCHMARK(BM_ElideOneFolder)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintOneFolder)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintOneFolderAtANewWidth)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tarvel
