// untDesignerLogica: o que o designer de relatórios faz, sem interface gráfica: o desenho (layout
// JSON do motor de relatórios) do relatório aberto, a árvore de dados com os pipelines das
// consultas ("db" + nome) e os seus campos, os scripts de cada evento, as declarações das funções
// de relatório, a prévia renderizada fora da linha da tela e o salvamento no Template do
// relatório (quem abre o designer instala como salvar).
//
// Os dados vêm prontos de quem abre o designer (o gerenciador de relatórios roda as consultas
// pela rota só de leitura, com o seu tempo limite, antes de abrir). Nenhum arquivo temporário é
// escrito: o desenho vai e volta como texto.
#pragma once

#include "platform/report/Engine.h"
#include "platform/report/LayoutModel.h"
#include "reports/dmRelatorio.h"

#include "common/untTrabalhos.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QUndoCommand;

// O tipo MIME de um campo arrastado da árvore de dados; os dados são "dbPipeline.Campo" (UTF-8).
inline constexpr char kMimeCampo[] = "application/x-vdesk-campo";

// A árvore de dados: um nó por pipeline (na ordem das consultas) e, abaixo dele, um por campo do
// resultado. Um campo arrastado leva kMimeCampo.
class TArvoreDados : public QAbstractItemModel {
    Q_OBJECT
public:
    struct TPipeline {
        QString Nome; // "db" + nome da consulta
        QStringList Campos;
    };
    explicit TArvoreDados(QObject* parent = nullptr);
    // Os pipelines de Dados, na ordem de Ordem (os que faltarem nela vêm depois, por nome).
    void Define(const report::DataSet& Dados, const QStringList& Ordem);
    const std::vector<TPipeline>& Pipelines() const { return pipelines_; }
    // "dbPipeline.Campo" do índice de um campo; "" para um pipeline.
    QString Campo(const QModelIndex& Indice) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    std::vector<TPipeline> pipelines_;
};

// Um evento que leva script: o do relatório (declarações), o "beforePrint" de uma banda, o
// "beforePrint" ou o "onPrint" de um componente.
struct TEventoScript {
    enum class TAlvo { Relatorio, Banda, Componente };
    TAlvo Alvo = TAlvo::Relatorio;
    QString Nome;   // banda ou componente (vazio: o relatório)
    QString Evento; // "script", "beforePrint" ou "onPrint"
    // O texto da lista de eventos ("Detalhe.beforePrint", "dbCampo1.onPrint", "Relatório").
    QString Texto() const;
    bool operator==(const TEventoScript& o) const {
        return Alvo == o.Alvo && Nome == o.Nome && Evento == o.Evento;
    }
};

// Os eventos do desenho, na ordem das bandas (título, cabeçalho de página, grupos, detalhe e as
// suas filhas, rodapé, resumo, sub-relatórios); bandas sem nome aparecem pelo tipo.
std::vector<TEventoScript> EventosScript(const report::Layout& Layout);
// O script do evento ("" quando o alvo não existe mais).
QString LeScript(const report::Layout& Layout, const TEventoScript& Evento);
// Grava o script do evento; false quando o alvo não existe.
bool GravaScript(report::Layout& Layout, const TEventoScript& Evento, const QString& Script);

// As declarações das funções que os scripts de relatório chamam, na ordem em que foram
// registradas, e a chamada que o editor insere para cada uma ("SetTempVar(VarName, Value)").
QStringList DeclaracoesFuncoes();
QString ChamadaDaDeclaracao(const QString& Declaracao);

// O fim de uma prévia: as páginas, ou a mensagem do erro.
struct TResultadoPrevia {
    std::shared_ptr<const report::PageList> Paginas;
    QString Erro;
};

class TDesignerLogica : public QObject {
    Q_OBJECT
public:
    // Pronto: o desenho atual (do Template, ou o padrão para um relatório sem Template), os dados
    // vivos das consultas e as opções da renderização (parâmetros, título, contexto das funções).
    // O desenho vai para o modelo editável (Modelo()), que o canvas, as propriedades e os scripts
    // mudam pela mesma pilha de desfazer.
    explicit TDesignerLogica(TRelatorioPronto Pronto, QString NomeRelatorio, QObject* parent = nullptr);
    ~TDesignerLogica() override;

    const QString& NomeRelatorio() const { return nome_; }
    report::LayoutModel* Modelo() { return &modelo_; }
    // Uma cópia do desenho como ele está no modelo.
    report::Layout Layout() const { return modelo_.layout(); }
    TArvoreDados* ArvoreDados() { return &arvore_; }

    // O script do evento no modelo ("" quando o alvo não existe mais).
    QString Script(const TEventoScript& Evento) const;
    // Um comando de desfazer que troca o script do evento no modelo (e volta ao anterior); nullptr
    // quando o texto não mudou ou o alvo não existe. Quem empilha é a janela.
    QUndoCommand* ComandoScript(const TEventoScript& Evento, const QString& Script);

    // Prévia: renderiza uma cópia do desenho atual sobre os dados numa linha de trabalho; o fim
    // vem por PreviaPronta ou PreviaFalhou. Os scripts param pelo vigia do motor depois de
    // TempoScriptMs. Uma prévia pedida com outra rodando fica para quando ela acabar (só a última
    // é mostrada).
    void Previa();
    bool PreviaRodando() const;
    int TempoScriptMs = 10000;

    // Salvar: quem abre o designer instala como o desenho vai para o relatório ("" quando deu
    // certo, senão a mensagem). Salva devolve o mesmo; um desenho que não carregaria de novo não
    // é salvo (a mensagem diz por quê).
    std::function<QString(const QByteArray& Template)> Salvar;
    QString Salva();

    // O arquivo de configurações do designer (tamanho e divisões da janela).
    static QString ArquivoConfiguracoes();

Q_SIGNALS:
    void PreviaPronta(std::shared_ptr<const report::PageList> Paginas);
    void PreviaFalhou(const QString& Mensagem);

private:
    void PreviaTerminou(TResultadoPrevia Resultado);

    TRelatorioPronto pronto_; // o desenho dele foi para modelo_
    report::LayoutModel modelo_;
    QString nome_;
    TArvoreDados arvore_;
    TTrabalhos trabalhos_;
    bool outraPrevia_ = false;
};
