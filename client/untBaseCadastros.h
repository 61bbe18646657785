// untBaseCadastros: a janela de base dos cadastros (TfrmBaseCadastros): um cadastro sobre uma
// tabela (a lógica está em logic/untBaseCadastros), com a barra de navegação, a pesquisa
// avançada, os atalhos Ctrl e a ligação dos editores aos campos. Os tratadores são virtuais: as
// telas descendentes os trocam e chamam os herdados.
#pragma once

#include "client/logic/untBaseCadastros.h"
#include "client/untBase.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QFormLayout;
class TPainelOcupado;
class QToolButton;
namespace widgets {
class ButtonEdit;
} // namespace widgets

class TfrmBaseCadastros : public QWidget {
    Q_OBJECT
public:
    TfrmBaseCadastros(TSessaoCliente& Sessao, int IDTela, QWidget* Dono = nullptr);

    TCadastro& Cadastro() { return *cadastro_; }
    int IDTela() const { return cadastro_->IDTela(); }
    qint64 IDAtual() const { return cadastro_->IDAtual(); }

    // Guarda a tabela e mostra a primeira linha (os descendentes chamam na criação).
    void SetaTabela(const QString& NomeTabela);
    // As leituras e gravações do cadastro como trabalhos (antes de SetaTabela): a janela mostra
    // que espera e continua atendendo; enquanto grava, os editores e a barra ficam parados e o
    // painel de espera diz "Gravando..." (sem cancelar); uma leitura demorada mostra o painel com
    // "Cancelar" (a tela fica com a linha que mostrava).
    void UsaTrabalhos(TTrabalhos& Trabalhos, int AtrasoPainelMs = 400);
    TPainelOcupado* PainelOcupado() const { return painelOcupado_; }
    // Liga um editor (linha, texto, caixa de marcar, número) a um campo da linha.
    void Liga(QWidget* Editor, const QString& Campo);
    // O editor do ID: um editor com botão ligado a NavegaClick (só leitura, sem tabulação, o
    // botão pergunta o ID).
    widgets::ButtonEdit* CriaEditorID();
    // Um editor de pesquisa: o botão 0 chama Pesquisa.
    widgets::ButtonEdit* CriaEditorPesquisa(const QString& Nome, std::function<void()> Pesquisa);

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
    bool formatado_ = false;
    TTituloSessao titulo_{sessao_};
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
    TPainelOcupado* painelOcupado_ = nullptr;
    QPointer<QWidget> focoGravando_; // o editor com o foco quando a gravação começou
    void mostraEspera();
};
