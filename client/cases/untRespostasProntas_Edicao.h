// untRespostasProntas_Edicao: o editor de uma resposta pronta ("Nova Resposta Padrão" / "Editar
// Resposta Padrão") com as caixas, a base de conhecimento e os anexos. Uma gravação que falha deixa
// o editor aberto e não mexe em arquivo nenhum. A lógica está em logic/untRespostasProntasLogica.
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

class TfrmRespostasProntas_Edicao : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmRespostasProntas_Edicao(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    bool AbreCadastro(qint64 ID);
    qint64 IDResposta() const { return editor_.IDResposta(); }
    TEditorResposta& Editor() { return editor_; }

    void IncluiAnexoLista(const QString& Caminho);
    void CalculaTamanhoAnexos();
    // "&Salvar": verdadeiro quando a resposta foi gravada (o diálogo fecha com Ok).
    bool Salva();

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

    // Escolha do arquivo a anexar (padrão: SelecionaArquivo); os testes trocam.
    std::function<QString()> EscolheArquivo;
    // Abre um anexo para ver (padrão: o programa associado).
    std::function<void(const QString& Caminho)> AbreArquivo;

private:
    void montaCampos();
    void montaAnexos();
    void mostraAnexos();

    TSessaoCliente& sessao_;
    TEditorResposta editor_;
};
