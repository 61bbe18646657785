// untIntegracaoBNM: a chamada do cliente à biblioteca de novidades do fabricante (libtarvo.so),
// pela sua interface C. Cada chamada é uma linha de execução TIntegracaoBNM: grava o seu próprio
// arquivo de parâmetros (linhas nome=valor, só o dono lê) na pasta "BNM" dos dados do cliente,
// carrega a biblioteca pelo caminho completo ao lado do programa (nunca pela busca do sistema),
// chama uma função e a libera. As chamadas à biblioteca correm uma de cada vez, fora da linha da
// interface; as janelas que a biblioteca abre ela mesma mostra na linha da interface.
#pragma once

#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// O número de cada função é o que vai para o log ("(n): erro").
enum class TFuncaoBNM { fnPegarMensagem = 0, fnLogarConexao = 2, fnAbrirUltima = 3, fnCarregarBanner = 4 };

// A consulta de novidades da janela principal: 4 s depois de mostrada, depois a cada 8 horas.
inline constexpr int PrimeiraNovidadeMs = 4000;
inline constexpr int IntervaloNovidadesMs = 28800000;

// O banner descrito pela biblioteca (arquivo nome=valor devolvido por PegaBanner).
struct TBannerBNM {
    int ID = 0;
    QString PathArquivo; // a imagem
    QString Hint;
    int Intervalo = 0;
};

class TIntegracaoBNM : public QThread {
    Q_OBJECT
public:
    explicit TIntegracaoBNM(TFuncaoBNM AExecutarFuncao, QObject* Dono = nullptr);
    // Apaga o arquivo de parâmetros que sobrou (a biblioteca o apaga depois de lê-lo).
    ~TIntegracaoBNM() override;

    // Grava o arquivo de parâmetros desta chamada na pasta (um arquivo novo por chamada, só o
    // dono lê e escreve). Falso quando não foi possível gravá-lo.
    bool SetaValores(int ASoftware, const QString& ASolucao, const QString& ACNPJ, const QString& AVersao,
                     const QString& ATelefone, bool AUsaNFe, bool AUsaNFC, bool AUsaNFS, bool AUsaCupomFiscal,
                     const QString& AMaquina, const QString& AEmpresa, const QString& ACidade,
                     const QString& AUF, const QString& APathBDUsuario, const QString& APathBD_BNM,
                     qint64 AHandleAplicacao, int ABannerAtual);

    TFuncaoBNM Funcao() const { return funcao_; }
    QDateTime IniciouEm() const { return iniciouEm_; }
    // Verdadeiro da criação até o fim de Execute (também depois de um erro).
    bool Processando() const { return processando_.load(); }
    QString PathArquivo() const { return pathArquivo_; }
    QString PathBanner() const { return pathBanner_; }
    // O que a função devolveu: o ID da nova mensagem (fnPegarMensagem), 1/0 (fnAbrirUltima).
    int Resultado() const { return resultado_.load(); }

    // O banner descrito pela biblioteca (fnCarregarBanner), lido na primeira vez; nulo quando não
    // há arquivo de banner. Só depois de Processando falso.
    const TBannerBNM* GetBanner();

    // A pasta do arquivo de parâmetros, do log e de tvk_ultimobaixado.ini.
    QString Pasta() const { return pasta_; }
    QString PathUltimoBaixado() const;
    // Uma linha "dd/mm/aaaa hh:nn:ss > texto" em integracao.log.
    void Log(const QString& Texto) const;

protected:
    void run() override; // Execute

private:
    void Executa();

    TFuncaoBNM funcao_;
    QDateTime iniciouEm_;
    std::atomic<bool> processando_{true};
    std::atomic<int> resultado_{0};
    QString pasta_;
    QString pathArquivo_;
    QString pathBanner_;
    std::unique_ptr<TBannerBNM> banner_;
};

// A pasta dos arquivos da integração (PathAppData + "BNM/"), criada quando falta.
QString PastaBNM();
// O caminho da biblioteca: o caminho completo de libtarvo.so ao lado do programa, ou o definido
// (testes; tornado absoluto).
QString CaminhoBibliotecaTarvo();
void DefineCaminhoBibliotecaTarvo(const QString& Caminho);

// As linhas do arquivo de parâmetros do cliente, na ordem de sempre (CR LF); "UltimoRegistro" só
// quando tvk_ultimobaixado.ini existe na pasta.
QByteArray ParametrosBNM(const QString& Pasta, qint64 HandleAplicacao);

// O único ponto de entrada das janelas: cria a linha de execução da função, grava os parâmetros
// e a inicia. Sem a biblioteca, a mensagem fatal e o fim do programa. Para fnCarregarBanner quem
// chama fica dono da linha (lê o banner depois do fim e a libera); as outras se liberam sozinhas
// quando terminam (o ponteiro serve para ligar ao sinal finished logo em seguida).
TIntegracaoBNM* ExecutaIntegracaoBNM(TFuncaoBNM Funcao, qint64 HandleAplicacao = 0);

// Quantas chamadas ainda correm (testes e o fim do programa).
int IntegracoesEmAndamento();
