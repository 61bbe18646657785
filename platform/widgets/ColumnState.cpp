/*
 * Writes and reads a header's column layout, matching columns by name and not by number. Restoring
 * takes two passes: widths and sort order column by column, then the moves in order of target
 * position.
 */
#include "platform/widgets/ColumnState.h"

#include <QHeaderView>
#include <QSettings>

#include <algorithm>
#include <vector>

namespace widgets {

void saveColumnState(const QHeaderView* header, const QStringList& names, const QString& file) {
    QSettings ini(file, QSettings::IniFormat);
    // The shorter of the two counts limits the loop, so columns without a name are left out.
    for (int i = 0; i < names.size() && i < header->count(); ++i) {
        ini.setValue(QStringLiteral("Posicao/") + names[i], header->visualIndex(i));
        ini.setValue(QStringLiteral("Tamanho/") + names[i], header->sectionSize(i));
        int order = 0;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
            order = header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 2;
        ini.setValue(QStringLiteral("Ordem/") + names[i], order);
    }
    ini.sync();
}

void restoreColumnState(QHeaderView* header, const QStringList& names, const QString& file) {
    QSettings ini(file, QSettings::IniFormat);
    struct Wanted {
        int logical;
        int position;
    };
    std::vector<Wanted> positions;
    for (int i = 0; i < names.size() && i < header->count(); ++i) {
        bool ok = false;
        const int width = ini.value(QStringLiteral("Tamanho/") + names[i]).toInt(&ok);
        // A width of 0, which a hidden section reports when saved, is skipped.
        if (ok && width > 0)
            header->resizeSection(i, width);
        const int pos = ini.value(QStringLiteral("Posicao/") + names[i]).toInt(&ok);
        if (ok && pos >= 0 && pos < header->count())
            positions.push_back({i, pos});
        const int order = ini.value(QStringLiteral("Ordem/") + names[i], 0).toInt();
        // A stored 0 changes nothing; it does not clear an indicator that is already set.
        if (order == 1 || order == 2)
            header->setSortIndicator(i, order == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    // Filling positions from the left means that, when every column has its own position, later
    // moves bring columns from the right and leave those already placed alone.
    std::sort(positions.begin(), positions.end(),
              [](const Wanted& a, const Wanted& b) { return a.position < b.position; });
    // The visual index is looked up at each turn because earlier moves shift the other columns.
    for (const Wanted& w : positions)
        header->moveSection(header->visualIndex(w.logical), w.position);
}

} // namespace widgets
