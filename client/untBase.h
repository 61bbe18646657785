// untBase: as três janelas de base do cliente.
//
// - TfrmBase: as telas dos blocos, mostradas no lugar do quadro da janela principal.
// - TfrmBaseModal: os diálogos (Esc fecha com Cancelar; faixa de botões embaixo).
// - TfrmBaseCadastros (untBaseCadastros, ao lado): um cadastro sobre uma tabela.
//
// Os tratadores são virtuais: as telas descendentes os trocam e chamam os herdados.
#pragma once

#include "client/logic/untBaseCadastros.h"
#include "client/logic/untBaseLogica.h"
#include "platform/widgets/ButtonEdit.h"

#include <QDialog>
#include <QIcon>

#include <QList>
#include <QWidget>
#include <functional>

class QAction;
class QFormLayout;
class QTreeView;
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
    TTituloSessao titulo_{sessao_};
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
    // Ao mostrar: o visual padrão do layout e a cor do quadro (quando a janela principal existe).
    virtual void FormShow();
    void showEvent(QShowEvent* Evento) override;

private:
    bool formatado_ = false;
};

// ---------------------------------------------------------------------------------------------
// As rotinas de estilo das janelas

// Os glifos dos editores: pesquisa, navegação, calendário.
enum TTipoGlyph { tgPesquisa = 0, tgNavega = 1, tgCalendario = 2 };
QIcon GlyphPadrao(int Tipo);
// A janela principal está aberta (as rotinas de estilo tomam dela a cor do quadro).
bool JanelaPrincipalExiste();
// O visual padrão de um layout: com a janela principal aberta, o fundo dos grupos é a cor do
// início do degradê do quadro de blocos.
void SetaLayoutPadrao(QWidget* LayoutControl);
// Uma lista em árvore no padrão das telas: sem apagar, edição e seleção de célula só quando
// editável, colunas na largura da lista quando pedido, texto cortado com reticências, sem raiz.
void SetaTreeList(QTreeView* Arvore, bool LarguraAutomatica, bool Editavel);
// Põe o glifo num editor: no botão Indice de um editor com botões (o atalho de clique vira
// Alt+Baixo), ou no botão do calendário de um editor de data; nos demais, nada.
void SetaGlyph(QWidget* Editor, int Tipo, int Indice);
// O estilo de um componente de uma janela de base, só pelas classes exatas: rótulos e caixas de
// marcar transparentes; o editor com botão ligado a NavegaClick vira o editor do ID; os demais
// editores com botão ganham o glifo de pesquisa; os de data, o calendário.
void FormataComponente(QObject* Componente, QWidget* Dono);
// FormataComponente em todos os componentes da janela.
void FormataComponentes(QWidget* Dono);

// Os avisos que surgem no canto da tela (nova tarefa, e-mail rejeitado): sem borda, sempre por
// cima, 495x135, fundo na cor dada com texto branco, apagados ao fechar. PoeAvisoNoCanto os leva ao
// canto superior direito da área de trabalho, abaixo da altura de uma barra de título.
void PreparaAviso(QWidget& Aviso, const QString& Nome, const QString& Titulo, const QColor& Fundo);
void PoeAvisoNoCanto(QWidget& Aviso);

// Campo obrigatório: verdadeiro quando o editor tem valor (texto, escolha, número ou data maior que
// zero, conforme a classe), ou quando está escondido ou desabilitado. Vazio: "Você deve preencher o
// campo X!", o foco vai ao editor e a ação que chamou deve parar. Um editor de classe desconhecida
// levanta std::logic_error ("VALIDACAMPO$01 ClassType ...").
bool ValidaCampo(QWidget* Editor, const QString& NomeCampo);
