#pragma once
// "Opções do Corretor": the checker's options (what it leaves out), the language of the
// dictionary and a button that opens the owner's editor of the custom dictionary. OK gives the
// options to the checker at once (the underlines follow); Cancel changes nothing.
#include "platform/spell/Checker.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace spell {

class SpellOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // languages: the languages the owner can check with (the checker's language is chosen).
    SpellOptionsDialog(Checker& checker, const QStringList& languages, QWidget* parent = nullptr);

    // "Editar dicionário": opens the owner's editor of the custom dictionary; without it the
    // button is hidden.
    void setEditDictionary(std::function<void()> edit);

    // The options as the boxes say now.
    Options options() const;
    // OK: the options and the language go to the checker, and the dialog closes.
    void apply();

    QCheckBox *chkMaiusculas = nullptr, *chkMisturadas = nullptr, *chkNumeros = nullptr,
              *chkRepetidas = nullptr, *chkEmails = nullptr, *chkEnderecosWeb = nullptr;
    QComboBox* cbbLinguagem = nullptr;
    QPushButton* btnEditarDicionario = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancelar = nullptr;

private:
    Checker& checker_;
    std::function<void()> edit_;
};

} // namespace spell
