// untTarefasLogica: as tarefas sem janela.
//
// - TTarefas: o que a tela de tarefas (tela 9) faz: os usuários visualizados (administradores), o
//   filtro de status, a consulta das tarefas (uma só) e a exclusão pelo usuário que cadastrou.
// - TEditorTarefa: o editor de uma tarefa (nova ou existente). Grava e, só depois de gravada,
//   avisa o responsável com "NOVA_TAREFA" quando um administrador a atribui a outro usuário. A
//   tarefa de quem não é administrador é sempre dele mesmo.
// - TLembreteTarefa: o lembrete de uma tarefa (Cumprir, Adiar, Cancelar Compromisso).
#pragma once

#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "model/dbTarefas.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

inline constexpr int IDTelaTarefas = 9;

// Status das tarefas: 0 "Novo", 1 "Cumprido", 2 "Adiado", 3 "Cancelado".
const QStringList& TextosStatusTarefa();
QString TextoStatusTarefa(int Status);
// A tarefa cumprida aparece marcada na agenda.
inline bool TarefaCumprida(int Status) {
    return Status == 1;
}

struct TUsuarioLista {
    qint64 ID = 0;
    QString Nome;
};
// Os usuários ativos, por nome.
QList<TUsuarioLista> UsuariosAtivos(TSessaoCliente& Sessao);
// O mesmo com a falha da leitura (para um trabalho).
TResultadoDe<QList<TUsuarioLista>> LeUsuariosAtivos(TSessaoCliente& Sessao);
// O mesmo num trabalho de Trabalhos (assunto "usuarios").
void PedeUsuariosAtivos(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
                        std::function<void(TResultadoDe<QList<TUsuarioLista>>)> Pronto);

// Uma tarefa como a agenda a mostra.
struct TEventoTarefa {
    qint64 ID = 0;
    QDateTime Inicio, Termino;
    QString Descricao;
    QString Grupo;
    QColor Cor; // inválida: sem cor
    int Status = 0;
    qint64 IDResponsavel = 0;
};

// A condição da consulta das tarefas, com os valores em Params. Administrador (ListaUsuarios):
// os usuários marcados e os status marcados, cada um só quando há algum marcado (nada marcado: todas
// as tarefas). Os demais: só as tarefas de que são responsáveis, com o filtro de status.
QString CondicaoTarefas(const TSessaoCliente& Sessao, bool ListaUsuarios, const QList<qint64>& Usuarios,
                        const QList<int>& Status, QVariantList& Params);

// As tarefas da condição (uma consulta).
TResultadoDe<std::vector<TEventoTarefa>> LeTarefas(TSessaoCliente& Sessao, const QString& Where,
                                                   const QVariantList& Params);

// Quem cadastrou uma tarefa (0 quando ela não existe mais) e o seu nome.
struct TCadastroTarefa {
    qint64 IDUsuario = 0;
    QString Nome;
};
// (para um trabalho).
TResultadoDe<TCadastroTarefa> LeCadastroTarefa(TSessaoCliente& Sessao, qint64 IDTarefa);
// Apaga a tarefa (para um trabalho).
TResultado ApagaTarefaServidor(TSessaoCliente& Sessao, qint64 IDTarefa);

class TTarefas {
public:
    // Com LeUsuarios, lê a lista de usuários já (sem ele, a janela a lê num trabalho e a põe em
    // Usuarios).
    explicit TTarefas(TSessaoCliente& Sessao, bool LeUsuarios = true);

    bool PodeIncluir() const { return incluir_; }
    bool PodeAlterar() const { return alterar_; }
    bool PodeApagar() const { return apagar_; }
    // "Usuários Visualizados" só para administradores.
    bool ListaUsuariosVisivel() const;

    // Os usuários ativos (preenchidos na criação), o logado marcado.
    QList<TUsuarioLista> Usuarios;
    QList<qint64> UsuariosMarcados;
    QList<int> StatusMarcados;

    // A consulta; falso quando falhou (as tarefas ficam como estavam).
    bool CarregaTarefas();
    // A mesma consulta num trabalho (a forma da janela); Pronto com o resultado, as tarefas mudam só
    // no sucesso. Os Trabalhos vivem menos que este objeto.
    void CarregaTarefas(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto);
    const std::vector<TEventoTarefa>& Tarefas() const { return tarefas_; }
    // Os recursos (administradores): os usuários marcados, na ordem da lista.
    QList<TUsuarioLista> Recursos() const;

    // "Apagar Tarefa": só quem a cadastrou apaga (com confirmação); os demais recebem o aviso com
    // o nome de quem cadastrou. Em trabalhos: a leitura de quem cadastrou, o aviso ou a
    // confirmação, a exclusão; Apagou roda depois de apagada (quem chama recarrega a lista).
    void ApagaTarefa(qint64 IDTarefa, TTrabalhos& Trabalhos, std::function<void()> Apagou);

private:
    QString condicao(QVariantList& Params) const;

    TSessaoCliente& sessao_;
    std::vector<TEventoTarefa> tarefas_;
    bool incluir_ = false, alterar_ = false, apagar_ = false;
};

class TEditorTarefa {
public:
    explicit TEditorTarefa(TSessaoCliente& Sessao);

    // 0: nova tarefa. Acima de 0 carrega a tarefa nos campos (falso quando não existe).
    bool SetaIDTarefa(qint64 ID);
    qint64 IDTarefa() const { return idTarefa_; }
    QString Titulo() const;
    // O cliente (acima de 0 lê o nome).
    void SetaIDCliente(qint64 ID);
    qint64 IDCliente() const { return idCliente_; }
    QString NomeCliente() const { return nomeCliente_; }

    // Os campos do editor.
    QString Descricao;
    QDateTime Inicio, Termino;
    QString Observacoes;
    QString Grupo;
    bool Avisar = false;
    QDateTime AvisarEm;
    int Cor = 16777215; // número de cor do Windows; branco
    int Status = 0;
    qint64 IDResponsavel = 0;

    // Os grupos já usados (distintos, não vazios, em ordem) e os usuários ativos.
    QStringList Grupos();
    static TResultadoDe<QStringList> LeGrupos(TSessaoCliente& Sessao);
    // Os grupos e os usuários ativos lidos num trabalho de Trabalhos (assunto "opcoes").
    static void
    PedeOpcoes(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
               std::function<void(TResultadoDe<std::pair<QStringList, QList<TUsuarioLista>>>)> Pronto);
    // Os campos e IDs de outro editor (o que um trabalho leu ou gravou numa cópia).
    void CopiaDe(const TEditorTarefa& Outro);
    // Só o cliente, com o nome já lido.
    void DefineCliente(qint64 ID, const QString& Nome) {
        idCliente_ = ID;
        nomeCliente_ = Nome;
    }
    bool EscolheResponsavel() const; // só administradores escolhem

    // Confere os campos: o texto do erro (vazio quando está tudo certo) e o campo do erro.
    QString Valida(QString* Campo = nullptr) const;
    // Grava (insere ou salva). Falso quando a validação ou a gravação falhou: nada muda então. Depois
    // de gravada, o aviso "NOVA_TAREFA" vai ao responsável quando o usuário é administrador e o
    // responsável é outro.
    bool Grava() { return Grava(true); }
    // Sem Avisa, só grava (quem chama manda o aviso: AvisaNovaTarefa).
    bool Grava(bool Avisa);
    // As formas em trabalhos de Trabalhos (a da janela), cada uma sobre uma cópia deste editor, que
    // recebe o que ela leu ou gravou só no sucesso; os Trabalhos vivem menos que este objeto.
    // A tarefa (assunto "tarefa"); Pronto com o resultado.
    void PedeTarefa(TTrabalhos& Trabalhos, qint64 ID, std::function<void(const TResultado&)> Pronto);
    // O cliente (assunto "cliente"): já sem nome; Pronto quando o nome chegou e o cliente ainda é ele.
    void PedeCliente(TTrabalhos& Trabalhos, qint64 ID, std::function<void()> Pronto);
    // A gravação (Grava); o aviso fica com quem chama quando a sessão tem o elo de eventos (ele vive
    // na thread da janela).
    void PedeGravacao(TTrabalhos& Trabalhos, std::function<void(const TResultado&)> Pronto);
    // A tarefa como ela foi gravada (para o aviso).
    std::unique_ptr<TSQLTarefas> Gravada() const;
    // Quem cadastrou a tarefa carregada (0 numa nova).
    qint64 IDUsuarioCadastro() const { return idUsuario_; }

private:
    TSessaoCliente& sessao_;
    qint64 idTarefa_ = 0;
    qint64 idCliente_ = 0;
    qint64 idUsuario_ = 0;
    QString nomeCliente_;
};

// "Avisar" a mensagem "NOVA_TAREFA" ao responsável da tarefa gravada (administrador, outro responsável).
// Verdadeiro quando foi mandada.
bool AvisaNovaTarefa(TSessaoCliente& Sessao, const TSQLTarefas& Tarefa);

// "hh:nn" quando a data é a de hoje; "dd/mm/yyyy hh:nn" nos outros dias.
QString FormataHorario(const QDateTime& Horario, const QDate& Hoje = QDate::currentDate());

// Minutos do adiamento: o texto como número inteiro; 5 quando não é número ou é menor que 1.
int MinutosAdiamento(const QString& Texto);

class TLembreteTarefa {
public:
    explicit TLembreteTarefa(TSessaoCliente& Sessao);

    // A tarefa lida (pela conexão do trabalho): nula quando ela não existe mais.
    static TResultadoDe<std::shared_ptr<TSQLTarefas>> LeTarefa(TSessaoCliente& Sessao, qint64 ID);
    // O mesmo num trabalho de Trabalhos (assunto "tarefa").
    static void PedeTarefa(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 ID,
                           std::function<void(TResultadoDe<std::shared_ptr<TSQLTarefas>>)> Pronto);
    void DefineTarefa(std::shared_ptr<TSQLTarefas> Tarefa) { tarefa_ = std::move(Tarefa); }
    qint64 IDTarefa() const { return tarefa_ ? tarefa_->ID : 0; }
    const TSQLTarefas* Tarefa() const { return tarefa_.get(); }

    QString Descricao() const;
    QString Grupo() const;
    QString Horario(const QDate& Hoje = QDate::currentDate()) const;
    // A cor da tarefa (quando acima de 0), senão Padrao.
    QColor Cor(const QColor& Padrao) const;

    // "Cumprir": status 1. Verdadeiro quando gravou; AbreEditor diz se o editor deve abrir depois
    // (AposLembreteAbrirTarefa e o direito de alterar tarefas).
    bool Cumprir(bool* AbreEditor = nullptr);
    // Se o editor abre depois de "Cumprir" (a configuração do usuário e o direito de alterar).
    static TResultadoDe<bool> AbreEditorAposCumprir(TSessaoCliente& Sessao);
    // "Adiar": status 2, aviso ligado, AvisarEm = Agora + os minutos (MinutosAdiamento).
    bool Adiar(const QString& Minutos, const QDateTime& Agora = QDateTime::currentDateTime());
    // "Cancelar Compromisso": status 3.
    bool Cancelar();

    // As mesmas mudanças sem gravar (a janela grava o Lote num trabalho com GravaLote).
    void MudaParaCumprida();
    void MudaParaAdiada(const QString& Minutos, const QDateTime& Agora = QDateTime::currentDateTime());
    void MudaParaCancelada();
    // O pedido que grava só os campos do lembrete (Status, Avisar, AvisarEm): uma mudança da tarefa
    // feita no editor enquanto o lembrete estava aberto não se perde.
    orm::Batch Lote() const;
    static TResultado GravaLote(TSessaoCliente& Sessao, const orm::Batch& Lote);
    // O Lote gravado num trabalho de Trabalhos; o valor diz se o editor abre depois (só com Cumprida:
    // AbreEditorAposCumprir).
    void PedeGravacao(TTrabalhos& Trabalhos, bool Cumprida,
                      std::function<void(TResultadoDe<bool>)> Pronto) const;

private:
    bool Grava();
    TSessaoCliente& sessao_;
    std::shared_ptr<TSQLTarefas> tarefa_;
};
