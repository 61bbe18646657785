// The column layout of a list saved in an ini file: three sections ("Posicao", "Tamanho",
// "Ordem") keyed by each column's name, holding its visual position, width in pixels and sort
// order (0 none, 1 ascending, 2 descending). A missing file or key leaves the column as it is.
#pragma once

#include <QString>
#include <QStringList>

class QHeaderView;

namespace widgets {

// names: one name per logical section of the header.
void saveColumnState(const QHeaderView* header, const QStringList& names, const QString& file);
void restoreColumnState(QHeaderView* header, const QStringList& names, const QString& file);

} // namespace widgets
