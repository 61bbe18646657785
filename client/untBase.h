// untBase: as três janelas de base do cliente.
//
// - TfrmBase: as telas dos blocos, mostradas no lugar do quadro da janela principal.
// - TfrmBaseModal: os diálogos (Esc fecha com Cancelar; faixa de botões embaixo).
// - TfrmBaseCadastros: um cadastro sobre uma tabela (a lógica está em logic/untBaseCadastros), com
//   a barra de navegação, os atalhos Ctrl e a ligação dos editores aos campos.
//
// Os tratadores são virtuais: as telas descendentes os trocam e chamam os herdados.
#pragma once

#include "client/logic/untBaseCadastros.h"

#include <QDialog>
#include <QList>
#include <QWidget>

class QAction;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class TfrmBase : public QWidget {
    Q_OBJECT
public:
    TfrmBase(TSessaoCliente& Sessao, int IDTela, QWidget* Dono = nullptr);
    int IDTela() const { return idTela_; }
    void SetIDTela(int ID) { idTela_ = ID; }

    QWidget* pnlBaseFundo = nullptr;

protected:
    virtual void FormShow();
    void showEvent(QShowEvent* Evento) override;

    TSessaoCliente& sessao_;

private:
    int idTela_ = 0;
};

class TfrmBaseModal : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBaseModal(QWidget* Dono = nullptr);

    QWidget* pnlBaseFundo = nullptr;
    // Onde o diálogo põe os seus controles.
    QVBoxLayout* LayoutControl_Base = nullptr;
    // A faixa de botões (38 pixels), alinhados à direita.
    QWidget* pnlBaseBottom = nullptr;
    QHBoxLayout* LayoutBotoes = nullptr;

    // Um botão novo na faixa de baixo, depois dos que já estão (Nome é o nome do objeto). Com
    // AutoPadrao falso, o Enter de outro controle não o aciona.
    QPushButton* AdicionaBotao(const QString& Texto, const char* Nome, bool AutoPadrao = true);

protected:
    virtual void FormShow() {}
    void showEvent(QShowEvent* Evento) override;
};

class TfrmBaseCadastros : public QWidget {
    Q_OBJECT
public:
    TfrmBaseCadastros(TSessaoCliente& Sessao, int IDTela, QWidget* Dono = nullptr);

    TCadastro& Cadastro() { return *cadastro_; }
    int IDTela() const { return cadastro_->IDTela(); }
    qint64 IDAtual() const { return cadastro_->IDAtual(); }

    // Guarda a tabela e mostra a primeira linha (os descendentes chamam na criação).
    void SetaTabela(const QString& NomeTabela);
    // Liga um editor (linha, texto, caixa de marcar, número) a um campo da linha.
    void Liga(QWidget* Editor, const QString& Campo);
    // O editor do ID: só leitura, com o botão que pergunta o ID.
    QLineEdit* CriaEditorID();

    // Os tratadores da barra (virtuais: as telas os trocam e chamam os herdados).
    virtual void PrimeiroExecute() { cadastro_->Primeiro(); }
    virtual void AnteriorExecute() { cadastro_->Anterior(); }
    virtual void ProximoExecute() { cadastro_->Proximo(); }
    virtual void UltimoExecute() { cadastro_->Ultimo(); }
    virtual void InsereExecute();
    virtual void ApagaExecute() { cadastro_->Apaga(); }
    virtual void SalvaExecute() { cadastro_->Salva(); }
    virtual void CancelaExecute() { cadastro_->Cancela(); }
    virtual void FazPesquisaAvancadaExecute();
    virtual void NavegaClick() { cadastro_->Navega(0); }
    virtual void dsPrincipalStateChange();
    // Depois de cada troca da linha: os editores leem os campos.
    virtual void CarregaEditores();
    // O primeiro editor ligado a um campo que não é o ID recebe o foco.
    void FocaPrimeiroEditor();

    QWidget* pnlBase_BarraNavegacao = nullptr;
    QWidget* LayoutControlBase = nullptr;
    QFormLayout* LayoutCampos = nullptr;
    QWidget* pnlBaseBottom = nullptr;
    QToolButton* btnBaseFechar = nullptr;
    QToolButton *btnPrimeiro = nullptr, *btnAnterior = nullptr, *btnProximo = nullptr, *btnUltimo = nullptr,
                *btnInsere = nullptr, *btnApaga = nullptr, *btnPesquisa = nullptr, *btnSalva = nullptr,
                *btnCancela = nullptr;
    QAction *Primeiro = nullptr, *Anterior = nullptr, *Proximo = nullptr, *Ultimo = nullptr,
            *Insere = nullptr, *Apaga = nullptr, *Salva = nullptr, *Cancela = nullptr,
            *FazPesquisaAvancada = nullptr;

protected:
    // Nos editores, os atalhos da barra valem antes dos do editor (Ctrl+Esquerda navega).
    bool eventFilter(QObject* Objeto, QEvent* Evento) override;
    void showEvent(QShowEvent* Evento) override;
    TSessaoCliente& sessao_;

private:
    void montaBarra();
    void montaCampos();
    QAction* montaAcao(const QString& Texto, const QKeySequence& Atalho, int Icone,
                       void (TfrmBaseCadastros::*Tratador)(), QToolButton** Botao);
    void EditorMudou(QWidget* Editor);

    struct Ligacao {
        QWidget* Editor;
        QString Campo;
    };
    QList<Ligacao> ligacoes_;
    TCadastro* cadastro_ = nullptr;
};

// Campo obrigatório: verdadeiro quando o editor tem valor (texto, escolha, número ou data maior que
// zero, conforme a classe), ou quando está escondido ou desabilitado. Vazio: "Você deve preencher o
// campo X!", o foco vai ao editor e a ação que chamou deve parar. Um editor de classe desconhecida
// levanta std::logic_error ("VALIDACAMPO$01 ClassType ...").
bool ValidaCampo(QWidget* Editor, const QString& NomeCampo);
