// untAdmEditores: peças das janelas de administração sobre a barra dos cadastros: listas de
// escolha ligadas a um campo (o valor de cada item é o que vai ao campo) e a linha de editores
// lado a lado com as legendas em cima.
#pragma once

#include "client/untBaseCadastros.h"

#include <QList>
#include <QVariant>

class QBoxLayout;
class QComboBox;
class QLineEdit;

// Liga uma lista de escolha a um campo da linha. Valores vazios: o campo recebe o texto (lista
// com texto livre). A escolha do usuário põe a linha em edição; recusada, a lista volta.
class TLigaCombo : public QObject {
    Q_OBJECT
public:
    TLigaCombo(TfrmBaseCadastros& Janela, QComboBox* Combo, const QString& Campo, QVariantList Valores = {});
    // Mostra o valor do campo (chamada depois de cada troca da linha).
    void Carrega();
    void SetaValores(const QVariantList& Valores) { valores_ = Valores; }

private:
    void Mudou();
    TfrmBaseCadastros& janela_;
    QComboBox* combo_;
    QString campo_;
    QVariantList valores_;
};

// Um editor com a legenda em cima, para as linhas de vários editores.
QWidget* ComLegenda(const QString& Legenda, QWidget* Editor, QWidget* Dono);
// Uma linha de texto de senha: mostra pontos.
QLineEdit* CriaEditSenha(QWidget* Dono, const QString& Nome);
