/*
 * Puts layout edits on Qt's undo stack: pushChange wraps a change made by the model in a command,
 * the push runs redo, and later undo and redo hand the stored change back to the model. Successive
 * commands with one merge key can fold into a single step.
 */
#include "platform/report/LayoutCommands.h"

#include <QUndoStack>

namespace report {

LayoutCommand::LayoutCommand(LayoutModel* model, LayoutChange change, const QString& text, int mergeKey)
    : QUndoCommand(text), model_(model), change_(std::move(change)), mergeKey_(mergeKey) {}

void LayoutCommand::redo() {
    model_->apply(change_);
}

void LayoutCommand::undo() {
    model_->revert(change_);
}

bool LayoutCommand::mergeWith(const QUndoCommand* other) {
    const auto* o = dynamic_cast<const LayoutCommand*>(other);
    // Only component edits and report settings merge; bands, slots and groups stay steps of their own.
    if (!o || o->mergeKey_ != mergeKey_ || o->model_ != model_ || !o->change_.bands.empty() ||
        !change_.bands.empty() || !o->change_.slots.empty() || !change_.slots.empty() ||
        !o->change_.groups.empty() || !change_.groups.empty() ||
        o->change_.settings.has_value() != change_.settings.has_value() ||
        o->change_.components.size() != change_.components.size())
        return false;
    // Every pair is checked before anything is written, so a refused merge leaves this command as
    // it was.
    for (size_t i = 0; i < change_.components.size(); ++i) {
        const auto& mine = change_.components[i];
        const auto& theirs = o->change_.components[i];
        if (mine.id != theirs.id || mine.before.band != mine.after.band ||
            theirs.before.band != theirs.after.band || mine.after.band != theirs.before.band)
            return false;
    }
    // The first before stays and the last after is taken: steps from left 10 to 11 to 12 undo
    // straight to 10.
    for (size_t i = 0; i < change_.components.size(); ++i)
        change_.components[i].after = o->change_.components[i].after;
    if (change_.settings)
        change_.settings->after = o->change_.settings->after;
    return true;
}

bool pushChange(QUndoStack* stack, LayoutModel* model, LayoutChange change, const QString& text,
                int mergeKey) {
    if (change.isEmpty() || !change.error.isEmpty())
        return false;
    stack->push(new LayoutCommand(model, std::move(change), text, mergeKey));
    return true;
}

} // namespace report
