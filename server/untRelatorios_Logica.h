// untRelatorios_Logica: o que a janela "Relatórios" do servidor faz, sem interface gráfica: a
// árvore de pastas montada de Relatorios.Pasta (nomes seguidos de "@"), a criação, a troca de nome
// e a exclusão de pastas, relatórios e consultas. Depois de cada mudança guardada o serviço de
// relatórios remonta a sua lista (AoMudar).
#pragma once

#include "common/untTrabalhos.h"
#include "platform/orm/Database.h"
#include "reports/dmRelatorio.h"
#include "reports/logic/untConsulta.h"
#include "reports/untValoresRelatorio.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct TNoRelatorio {
    QString Texto;
    qint64 ID = 0;     // 0: pasta
    QString Chave;     // pastas: ".A.B"
    QString Descricao; // relatórios
    std::vector<TNoRelatorio> Filhos;
    bool Pasta() const { return ID == 0; }
};

// Uma linha do diálogo de parâmetros (CriaPaineis): uma condição com nome amigável e entrada.
struct TLinhaParametro {
    QString RowID;
    QString NomeAmigavel;
    QString Tipo;     // "TEXTO", "INTEIRO", "BOOLEAN", "FLOAT" ou "DATA"
    QString Operador; // o texto do operador ("está entre"...)
    QString Nome1, Nome2;
    bool Entre = false; // "está entre": duas entradas separadas por "/"
    // Valores iniciais das entradas de texto ("1" e "9999" nos números sem tabela de busca).
    QString Inicial1, Inicial2;
};

struct TConsultaRelatorio {
    qint64 ID = 0;
    QString Nome;
};

class TRelatoriosLogica {
public:
    TRelatoriosLogica(orm::Database& Dados, std::function<void()> AoMudar = {});

    // MontaGridRelatorios: as pastas e os relatórios (ordem de Pasta e Nome); Relatorios recebe
    // o número de relatórios.
    std::vector<TNoRelatorio> MontaArvore(int* Relatorios = nullptr) const;
    static QString Legenda(int Relatorios);
    // Os nomes das pastas do caminho ("A@B@" -> A, B; "A@B" -> A, B; "Antigos" -> Antigos).
    static QStringList Segmentos(const QString& Pasta);
    // O caminho de uma pasta dada pelos nomes, da raiz para baixo ("A@B@").
    static QString Caminho(const QStringList& Nomes);

    // Recusa (com a mensagem) nomes de pasta ou relatório vazios ou com "@", "|" ou quebras de
    // linha, que quebrariam o caminho e a lista do serviço.
    static QString ValidaNome(const QString& Nome);

    // Troca o nome da última pasta do caminho; os relatórios dela e das suas sub-pastas passam ao
    // novo caminho, numa transação. "" quando deu certo, senão a mensagem.
    QString RenomeiaPasta(const QString& CaminhoAntigo, const QString& NovoNome,
                          QString* NovoCaminho = nullptr);

    // Novo relatório na pasta; o ID ou 0 (Erro com a mensagem).
    qint64 NovoRelatorio(const QString& Nome, const QString& Pasta, QString* Erro = nullptr);
    // "" quando deu certo; o próprio nome do relatório é aceito sem mudar nada.
    QString RenomeiaRelatorio(qint64 ID, const QString& NovoNome);
    // O relatório, as suas consultas e a sua liberação nos grupos de acesso, numa transação.
    QString ApagaRelatorio(qint64 ID);
    // SalvaTemplate: o desenho (JSON do motor de relatórios) vai para Relatorios.Template, com
    // AlteradoEm agora. Um desenho que não se lê de volta é recusado. "" quando deu certo.
    QString SalvaTemplate(qint64 ID, const QByteArray& Template);

    std::vector<TConsultaRelatorio> Consultas(qint64 IDRelatorio) const;
    QString ApagaConsulta(qint64 ID);

    // As linhas do diálogo de parâmetros para as consultas do relatório, na ordem das consultas e,
    // em cada uma, na ordem das condições. Modelo: o modelo de dados do gerador de consultas.
    std::vector<TLinhaParametro> LinhasParametros(qint64 IDRelatorio, const TModeloDados& Modelo) const;

    static inline const QString MsgNomeExiste = QStringLiteral("Já existe um relatório com este nome !!");
    static inline const QString MsgSemPasta =
        QStringLiteral("É preciso criar uma pasta antes de criar um relatório!!");

    // "&Gerar": as consultas do relatório num trabalho de Trabalhos, pela rota só de leitura do banco
    // (com o seu tempo limite) e com no máximo Limite linhas lidas juntas; Pronto recebe o relatório
    // pronto para o designer, ou a falha com o motivo. PastaTemplates: os estilos (.rtm).
    void PedeRelatorio(TTrabalhos& Trabalhos, const TValoresRelatorio& Valores, const QString& PastaTemplates,
                       qint64 Limite,
                       std::function<void(TResultadoDe<std::shared_ptr<TRelatorioPronto>>)> Pronto);
    // Roda Reinicia (o reinício do serviço de relatórios, que espera as renderizações em curso) num
    // trabalho de Trabalhos; Pronto quando acabou.
    static void PedeReinicio(TTrabalhos& Trabalhos, std::function<void()> Reinicia,
                             std::function<void()> Pronto);

    // Avisa o serviço de relatórios de uma mudança feita fora daqui (importação).
    void Avisa() { Mudou(); }

private:
    void Mudou();
    orm::Database& FDados;
    std::function<void()> FAoMudar;
};
