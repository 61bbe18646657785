#pragma once
// Undo commands over a LayoutModel. QUndoStack and QUndoCommand belong to Qt GUI (not Widgets),
// which this library links already for colours and fonts; the model itself stays free of them,
// so that code and tests that only edit layouts need no undo stack.
#include "platform/report/LayoutModel.h"

#include <QUndoCommand>

class QUndoStack;

namespace report {

// One LayoutChange: redo applies it, undo reverts it. Commands made with the same non-zero
// mergeKey over the same components in the same bands merge into one (a run of arrow-key steps
// undoes at once).
class LayoutCommand : public QUndoCommand {
public:
    LayoutCommand(LayoutModel* model, LayoutChange change, const QString& text, int mergeKey = 0);
    void redo() override;
    void undo() override;
    int id() const override { return mergeKey_ == 0 ? -1 : mergeKey_; }
    bool mergeWith(const QUndoCommand* other) override;
    const LayoutChange& change() const { return change_; }

private:
    LayoutModel* model_;
    LayoutChange change_;
    int mergeKey_;
};

// Pushes the change (which applies it). False, with nothing pushed, for an empty or refused change.
bool pushChange(QUndoStack* stack, LayoutModel* model, LayoutChange change, const QString& text,
                int mergeKey = 0);

} // namespace report
