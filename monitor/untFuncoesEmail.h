// untFuncoesEmail: rotinas de texto de e-mail e de arquivos que a entrada de mensagens (POP3 e
// pasta de entrada) compartilha: cabeçalhos brutos, datas da Internet, detecção de UTF-8, corpo
// depois do cabeçalho, HTML para texto, e mover, apagar e consultar arquivos.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Valor do cabeçalho Nome nas linhas brutas de Texto (a primeira linha que começa com Nome + ":",
// sem diferenciar maiúsculas, em qualquer parte do texto), ou "". As linhas seguintes que começam
// com espaço ou tabulação continuam o valor. As palavras codificadas do valor são decodificadas
// (DecodificaPalavra) e as tabulações removidas.
QString ValorCabecalho(const QString& Nome, const QString& Texto);

// Os identificadores de mensagem ("<a@b>") de um valor de Message-ID, In-Reply-To ou References,
// na ordem; ficam de fora os que têm brancos, controles ou caracteres fora do ASCII visível e os
// de mais de 250 caracteres (nunca chegam a um cabeçalho de saída).
QStringList IdsDeMensagem(const QString& Valor);

// A cadeia de References de uma resposta à mensagem com esse Message-ID e essas References (ou
// In-Reply-To): as anteriores e, no fim, o próprio ID; só as últimas MaxReferencias.
inline constexpr int MaxReferencias = 20;
QString ReferenciasDaResposta(const QString& MessageID, const QString& Referencias);

// Data da Internet (forma dos cabeçalhos "Date" das RFC 822 / 2822) convertida para a hora local,
// com o deslocamento local em vigor naquela data. Inválida (QDateTime()) quando não dá para ler.
QDateTime DataInternetParaLocal(const QString& Texto);

// Verdadeiro quando o texto (caracteres lidos como bytes de 8 bits) parece UTF-8: há ao menos um
// par de bytes com segundo byte de 128 a 191, e os pares com primeiro byte a partir de 192 são ao
// menos tantos quanto os pares com primeiro byte abaixo de 128. Os bytes são vistos em blocos de
// 128; o par formado entre dois blocos não conta.
bool PareceUTF8(const QString& Texto);

// As linhas depois do cabeçalho (depois da primeira linha vazia), cada uma seguida de CR LF. Nunca
// tira a última linha: um texto sem linha vazia fica só com ela.
QString PulaCabecalho(const QString& Texto);

// Texto simples de um arquivo HTML como o navegador o mostra: os elementos de linha (B, SPAN, A...)
// seguem no fluxo do texto e os blocos (P, DIV, BR, LI, TR...) quebram a linha (CR LF depois de
// cada uma), no máximo duas linhas em branco seguidas e nenhuma antes da primeira com texto. Quando
// todos os trechos são brancos, o texto vem do navegador oculto (TfrmBogusWebBrowser).
QString HtmlParaTexto(const QString& Arquivo);

// Move Origem para Destino, também entre sistemas de arquivos (cópia gravada em disco antes de a
// origem sair). Origem inexistente: nada. Destino existente: com Substitui vai para a lixeira
// (ApagaArquivo) e é substituído; sem Substitui é erro. Erros lançam std::runtime_error.
void MoveArquivo(const QString& Origem, const QString& Destino, bool Substitui);

// Manda para a lixeira (ApagaArquivo) todos os arquivos da pasta; subpastas ficam.
void ApagaArquivosPasta(const QString& Pasta);

// Verdadeiro quando o arquivo existe e está em uso: registrado como em processamento por este
// programa (RegistraArquivoEmUso), aberto por algum processo (este ou outro, dos que o usuário
// pode ver em /proc), ou impossível de abrir para leitura e gravação.
bool ArquivoEmUso(const QString& Arquivo);

// Registro, para todo o processo, dos arquivos em processamento. Cada RegistraArquivoEmUso pede
// um LiberaArquivoEmUso com o mesmo caminho (o caminho é comparado na forma absoluta, sem resolver
// links). Seguros entre threads.
void RegistraArquivoEmUso(const QString& Arquivo);
void LiberaArquivoEmUso(const QString& Arquivo);

// Mantém um arquivo registrado como em uso enquanto o objeto existe.
class TArquivoEmUso {
public:
    explicit TArquivoEmUso(const QString& Arquivo) : FArquivo(Arquivo) { RegistraArquivoEmUso(FArquivo); }
    ~TArquivoEmUso() { LiberaArquivoEmUso(FArquivo); }
    TArquivoEmUso(const TArquivoEmUso&) = delete;
    TArquivoEmUso& operator=(const TArquivoEmUso&) = delete;

private:
    QString FArquivo;
};

// Verdadeiro quando o servidor de e-mail da caixa atende: uma conexão TCP a Host:Porta se completa
// em até EsperaMs (e é fechada em seguida). Vale também numa rede local sem saída para a Internet.
bool TemInternet(const QString& Host, quint16 Porta, int EsperaMs = 5000);

// O arquivo PEM das autoridades certificadoras em que as sessões POP3 e SMTP confiam: o da sessão
// (ArquivoCA) quando dado; senão o da chave "ArquivoCAEmail" do tsl.cfg (uma AC própria da rede);
// vazio: as do sistema. Em todos os casos o certificado do servidor é verificado.
QString ArquivoCAEmail(const QString& DaSessao);

// O texto com cada caractere de controle (CR, LF, TAB e os demais de C0, DEL e C1) trocado por um
// branco: os valores de cabeçalho decodificados (remetente, assunto) entram assim nos registros.
QString ControlesParaBrancos(const QString& Texto);

// O texto sem os caracteres de controle de direção do Unicode (U+061C, U+200E, U+200F, U+202A a
// U+202E, U+2066 a U+2069), que fazem um nome de arquivo parecer outro ("fatura<U+202E>fdp.exe"
// aparece como "faturaexe.pdf").
QString SemControlesDeDirecao(const QString& Texto);

// Grava os arquivos Pasta + "/" + Nome + a extensão de cada par (criando a pasta), sob um nome que
// nenhum deles tem ainda na pasta: Nome, senão Nome + "_2", "_3"... Nunca grava sobre um arquivo
// que exista. Devolve o caminho comum, sem a extensão. Uma falha lança std::runtime_error (e o
// que esta chamada gravou sai).
QString GravaCopiasComNomeUnico(const QString& Pasta, const QString& Nome,
                                const QList<QPair<QString, QByteArray>>& Arquivos);
