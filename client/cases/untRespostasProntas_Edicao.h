// untRespostasProntas_Edicao: o editor de uma resposta pronta ("Nova Resposta Padrão" / "Editar
// Resposta Padrão") com as caixas, a base de conhecimento e os anexos. Uma gravação que falha deixa
// o editor aberto e não mexe em arquivo nenhum. A abertura e a gravação vão ao servidor em
// trabalhos (a janela não espera): enquanto abre, nada se grava; enquanto grava, o editor mostra
// que espera e não grava de novo. A lógica está em logic/untRespostasProntasLogica.
#pragma once

#include "client/cases/logic/untRespostasProntasLogica.h"
#include "client/untBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class TPainelOcupado;

class TfrmRespostasProntas_Edicao : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmRespostasProntas_Edicao(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    // Abre a resposta para edição (num trabalho; o fim em Editor().Abriu).
    void AbreCadastro(qint64 ID);
    qint64 IDResposta() const { return editor_.IDResposta(); }
    TEditorResposta& Editor() { return editor_; }

    void IncluiAnexoLista(const QString& Caminho);
    void CalculaTamanhoAnexos();
    // "&Salvar": pede a gravação (num trabalho; gravada, o diálogo fecha com Ok). Falso quando
    // faltou campo, a abertura não voltou ou uma gravação já corre.
    bool Salva();
    void reject() override;

    QLineEdit* edtDescricao = nullptr;
    QComboBox* cbbGrupo = nullptr;
    QPlainTextEdit* mmoTexto = nullptr;
    QListWidget* cbbCaixas = nullptr;
    QCheckBox* cboxBase = nullptr;
    QTreeWidget* GridAnexos = nullptr;
    QToolButton *btnIncluiAnexo = nullptr, *btnRemoveAnexo = nullptr;
    QPushButton* btnAbrirArquivo = nullptr;
    QLabel* lbTotalAnexos = nullptr;
    QPushButton *btnSalvar = nullptr, *btnCancelar = nullptr;
    TPainelOcupado* Painel = nullptr;

    // Escolha do arquivo a anexar (padrão: SelecionaArquivo); os testes trocam.
    std::function<QString()> EscolheArquivo;
    // Abre um anexo para ver (padrão: o programa associado).
    std::function<void(const QString& Caminho)> AbreArquivo;

private:
    void montaCampos();
    void montaAnexos();
    void mostraAnexos();
    void ligaTrabalhos();
    void abre(qint64 ID);
    void mostraAbertura();
    void atualizaEstado();

    TSessaoCliente& sessao_;
    TEditorResposta editor_;
    qint64 idPedido_ = 0;
};
