// untImportarRespostas: importação de respostas prontas do banco Firebird do sistema de e-mail
// legado (janela oculta "Importar Respostas Prontas" da janela principal).
//
// O núcleo não usa janelas: lê as configurações, lista as respostas do banco legado (conexão
// WIN1252, texto decodificado pelo decodificador comum) e grava as marcadas em RespostasProntas
// num só lote. A janela TfrmImportarRespostas só mostra a lista e chama o núcleo.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QPushButton;
class QTreeWidget;
class TfrmPrincipal_Servidor;

struct TRespostaLegada {
    QString Nome;
    QString Grupo;
    QString Texto;
    bool Importar = false;
};

struct TConexaoImportacao {
    QString Servidor; // "host" ou "host/porta"
    QString Banco;    // caminho ou apelido no servidor
    QString Usuario;
    QString Senha;
};

// As configurações ImportacaoServidor, ImportacaoBanco, ImportacaoUsuario e ImportacaoSenha de
// cfg_servidor.ini (sem valores padrão). A senha fica selada com a chave da máquina; um valor
// escrito às claras é aceito e trocado pelo selado na primeira leitura. std::nullopt, com *Erro,
// quando falta uma configuração ou a senha selada não pode ser aberta.
std::optional<TConexaoImportacao> LeConexaoImportacao(QString* Erro);

// As respostas do banco legado, na ordem da consulta, todas desmarcadas. std::nullopt, com *Erro,
// quando a conexão ou a consulta falha. A conexão é fechada em todos os casos.
std::optional<QList<TRespostaLegada>> LeRespostasLegadas(const TConexaoImportacao& Conexao, QString* Erro);

// Grava as respostas marcadas como novas TSQLRespostasProntas (nome, grupo e texto), na ordem, num
// só lote: todas ou nenhuma. *Gravadas recebe quantas foram gravadas; false, com *Erro, na falha.
bool GravaRespostasImportadas(const QList<TRespostaLegada>& Respostas, int* Gravadas, QString* Erro);

class TfrmImportarRespostas : public QDialog {
public:
    // FormCreate: lê as respostas do banco legado; um erro é mostrado e a lista fica vazia.
    explicit TfrmImportarRespostas(QWidget* Dono = nullptr);

    // Marca ou desmarca a resposta da linha.
    void MarcaLinha(int Linha, bool Importar);
    // As respostas da lista com as marcas atuais.
    QList<TRespostaLegada> Respostas() const;
    // O botão "Importar".
    void btnImportarClick();

    QTreeWidget* Grid = nullptr;
    QPushButton* btnImportar = nullptr;

private:
    void Preenche(const QList<TRespostaLegada>& Linhas);
};

// Liga o botão oculto "Importar Respostas Prontas" da janela principal a esta janela (modal).
void InstalaImportacaoRespostas(TfrmPrincipal_Servidor& Janela);
