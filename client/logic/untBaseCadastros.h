// untBaseCadastros: o que um cadastro faz, sem a janela. Um cadastro mostra uma linha de uma
// tabela do modelo (por ID), navega pelas linhas em ordem de ID, e insere, grava, apaga e cancela
// conferindo os direitos do grupo do usuário na tela do cadastro (administrador: todos).
//
// A linha na tela é um pacote de dados (RecordToClientDataSet) de uma linha só. Os editores da
// janela ligam-se aos campos pelo nome: leem com Valor depois de Carregado e escrevem com
// SetaValor, que põe o cadastro em edição quando o usuário pode alterar; sem linha na tela (tabela
// vazia, nenhuma leitura em curso), SetaValor começa um registro novo (Insere) com o valor.
//
// A senha do usuário ("Senha") nunca passa pela ligação: o editor recebe sempre um texto vazio, e
// a gravação só troca a senha guardada quando uma senha foi digitada (gravada como resumo).
//
// Com trabalhos (UsaTrabalhos), a tela não espera o servidor: as leituras e as gravações da linha
// rodam como trabalhos e as chamadas voltam na hora (verdadeiro: pedido feito). A linha chega por
// Carregado; uma leitura que volta depois que a pessoa começou a editar, ou que foi passada por
// outra mais nova, é jogada fora; uma falha deixa a linha na tela como estava e é mostrada por
// MostraResultado. Enquanto uma gravação ou exclusão não volta, Gravando() é verdadeiro (a janela
// não deixa editar nem navegar) e o fim vem por Gravou. Sem trabalhos, tudo roda na hora.
//
// Uma tela que confere a linha no servidor antes de gravar ou apagar (um login repetido, o último
// administrador) instala ConfereGravacao / ConfereExclusao: a conferência roda no mesmo trabalho
// da gravação, logo antes de escrever, e uma recusa não escreve nada: o texto é mostrado como
// informação, a linha fica como estava e CampoRecusado diz o editor que deve receber o foco.
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbGruposAcesso.h"
#include "model/dbModelo.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

enum class TEstadoCadastro { Navegando, Editando, Inserindo };

// A recusa de uma conferência: o texto que a pessoa vê e o campo que deve receber o foco.
struct TRecusaCadastro {
    QString Texto;
    QString Campo;
};

class TCadastro : public QObject {
    Q_OBJECT
public:
    // Uma conferência que lê o servidor (na thread do trabalho, com a conexão da sessão); leva por
    // valor o que usa. nullopt: pode gravar (ou apagar).
    using TConferencia = std::function<std::optional<TRecusaCadastro>()>;

    TCadastro(TSessaoCliente& Sessao, int IDTela, QObject* Dono = nullptr);

    // Guarda a tabela (pelo nome, no modelo da conexão da sessão) e mostra a primeira linha.
    // Falso quando a tabela não faz parte do modelo.
    bool SetaTabela(const QString& NomeTabela);
    const orm::TableDef* Tabela() const { return tabela_; }
    QString NomeTabela() const { return tabela_ ? tabela_->tableName : QString(); }
    int IDTela() const { return idTela_; }
    qint64 IDAtual() const { return idAtual_; }
    TEstadoCadastro Estado() const { return estado_; }
    bool EmEdicao() const { return estado_ != TEstadoCadastro::Navegando; }
    // Há uma linha na tela (carregada ou nova).
    bool TemLinha() const { return pacote_.rowCount() > 0; }

    // Verdadeiro para administradores; senão, quando o direito está entre os do grupo na tela.
    bool ChecaAcesso(TAcesso TipoAcesso) const;

    // Navegação em ordem de ID. Uma consulta que nada acha deixa a tela como está (falso).
    bool Primeiro();
    bool Anterior();
    bool Proximo();
    bool Ultimo();
    // Mostra a linha do ID. 0 pergunta o ID ("Digite o ID para qual deseja navegar"); um texto que
    // não é número positivo pergunta de novo; cancelar mostra a primeira linha; um ID que não existe
    // avisa "ID não encontrado!" e pergunta de novo.
    bool Navega(qint64 ID);
    // O resultado de uma pesquisa (texto): navega quando é um número maior que 0.
    bool NavegaPara(const QString& Resultado);

    // Uma linha nova e vazia (direito de incluir).
    bool Insere();
    // Põe a linha em edição (direito de alterar); verdadeiro também quando já está em edição.
    bool Edita();
    // Grava a linha em edição (insere ou atualiza) e mostra a cópia do servidor. Falso quando a
    // gravação falhou (a linha fica na tela, em edição).
    bool Salva();
    // Apaga a linha na tela depois da confirmação (direito de apagar). Uma falha é mostrada e a
    // linha fica na tela.
    bool Apaga();
    // Pergunta e desfaz a edição: uma linha nova dá lugar à primeira; outra é lida de novo.
    bool Cancela();

    // Os campos da linha, pelo nome (sem diferença de maiúsculas). "Senha" lê sempre vazio.
    QVariant Valor(const QString& Campo) const;
    // Escreve o valor de um editor; põe em edição (falso quando recusado ou o campo não existe).
    // Enquanto Navegando é verdadeiro, só escreve quando a linha já está em edição.
    bool SetaValor(const QString& Campo, const QVariant& Valor);
    // As assinaturas de cabeçalho e rodapé da linha pela escolha dada; na confirmação, põe em edição,
    // troca os dois campos e avisa os editores. Falso sem escolha, sem linha, na desistência ou
    // quando a edição é recusada.
    bool EditaAssinaturas(const std::function<bool(QString& Cabecalho, QString& Rodape)>& Escolhe);
    // Os nomes das colunas da linha ("ID" e os campos com atributo).
    QStringList Campos() const;
    const orm::ResultTable& Pacote() const { return pacote_; }
    static bool CampoSecreto(const QString& Campo);

    // Verdadeiro enquanto a janela carrega os editores: as mudanças deles não põem em edição.
    bool Navegando = false;

    // Os trabalhos da tela (nulo: tudo na hora). Ver no início do arquivo.
    void UsaTrabalhos(TTrabalhos* Trabalhos) { trabalhos_ = Trabalhos; }
    TTrabalhos* Trabalhos() const { return trabalhos_; }
    bool Gravando() const { return gravando_; }
    // Uma leitura da linha pedida ainda não voltou.
    bool Lendo() const { return lendo_; }
    // Desiste da leitura que ainda não voltou: a tela fica com a linha que mostrava. Uma gravação
    // não se desiste: ela vai até o fim.
    void CancelaLeitura();

    // Chamados na thread da tela quando a gravação (ou a exclusão do ID) é pedida: devolvem a
    // conferência que roda antes de escrever (vazia: nenhuma). Ver no início do arquivo.
    std::function<TConferencia()> ConfereGravacao;
    std::function<TConferencia(qint64 ID)> ConfereExclusao;
    // O campo da última recusa ("" quando a última gravação não foi recusada).
    const QString& CampoRecusado() const { return campoRecusado_; }

Q_SIGNALS:
    // A linha na tela mudou (os editores leem de novo).
    void Carregado();
    void EstadoMudou(TEstadoCadastro Estado);
    void GravandoMudou(bool Gravando);
    void LendoMudou(bool Lendo);
    // Uma gravação ou exclusão pedida com trabalhos terminou (sucesso, ou a falha já mostrada).
    void Gravou(const TResultado& Resultado);

private:
    std::unique_ptr<TSQLRecordBase> NovoRegistro() const;
    // Lê pela condição; falso quando nada foi achado (a tela fica como está).
    bool Carrega(const QString& Where, const QVariantList& Params);
    void PoeEstado(TEstadoCadastro Estado);
    void PacoteVazio();
    // A linha lida vai para a tela.
    void aplicaLinha(orm::ResultTable Linha);
    // As formas com trabalhos. SemLinha roda (na thread da tela) quando nada foi achado.
    void carregaAsync(const QString& Where, const QVariantList& Params, std::function<void()> SemLinha);
    void salvaAsync(TConferencia Conferencia);
    void apagaAsync(qint64 ID, TConferencia Conferencia);
    void poeGravando(bool Gravando);
    void poeLendo(bool Lendo);
    // Mostra a recusa (informação) e guarda o campo.
    void recusa(const TRecusaCadastro& Recusa);
    // Sem trabalhos: roda a conferência na hora; falso (já mostrada) quando recusou.
    bool confereNaHora(const TConferencia& Conferencia);

    TSessaoCliente& sessao_;
    int idTela_ = 0;
    const orm::TableDef* tabela_ = nullptr;
    orm::ResultTable pacote_;
    orm::ResultTable copia_; // a linha antes da edição (para cancelar)
    TEstadoCadastro estado_ = TEstadoCadastro::Navegando;
    qint64 idAtual_ = 0;
    QString senhaDigitada_;
    bool senhaFoiDigitada_ = false;
    TTrabalhos* trabalhos_ = nullptr;
    bool gravando_ = false;
    bool lendo_ = false;
    QString campoRecusado_;
};
