// untFuncoesGerais: rotinas gerais de todos os programas (máquina, arquivos e pastas, tsl.cfg,
// log em texto, mensagens e fim do processo; texto, datas e números; etiqueta de protocolo; a
// janela de erro inesperado).
//
// Caminhos usam "/" e as pastas devolvidas terminam em "/". Arquivos de texto são gravados em
// UTF-8 e lidos por LeTextoArquivo (BOM UTF-8/UTF-16; sem BOM, UTF-8 quando válido, senão
// Windows-1252).
#pragma once

#include "platform/ui/bridge.h"
#include "platform/ui/message_box.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>

class QWidget;

// Constantes das caixas de mensagem, com os valores de sempre.
using ui::IDABORT;
using ui::IDCANCEL;
using ui::IDCONTINUE;
using ui::IDIGNORE;
using ui::IDNO;
using ui::IDOK;
using ui::IDRETRY;
using ui::IDTRYAGAIN;
using ui::IDYES;
using ui::MB_ABORTRETRYIGNORE;
using ui::MB_APPLMODAL;
using ui::MB_CANCELTRYCONTINUE;
using ui::MB_DEFBUTTON1;
using ui::MB_DEFBUTTON2;
using ui::MB_DEFBUTTON3;
using ui::MB_DEFBUTTON4;
using ui::MB_ICONASTERISK;
using ui::MB_ICONERROR;
using ui::MB_ICONEXCLAMATION;
using ui::MB_ICONHAND;
using ui::MB_ICONINFORMATION;
using ui::MB_ICONQUESTION;
using ui::MB_ICONSTOP;
using ui::MB_ICONWARNING;
using ui::MB_OK;
using ui::MB_OKCANCEL;
using ui::MB_RETRYCANCEL;
using ui::MB_SETFOREGROUND;
using ui::MB_SYSTEMMODAL;
using ui::MB_TASKMODAL;
using ui::MB_TOPMOST;
using ui::MB_YESNO;
using ui::MB_YESNOCANCEL;

// ---------------------------------------------------------------------------------------------
// Programa, máquina e pastas

// Nome do programa na pasta de dados ("VDesk_Servidor", "VDesk_Monitor", "VDesk_Cliente"),
// definido uma vez no início de cada programa. Sem definição: o nome do executável sem extensão.
void DefineNomePrograma(const QString& nome);
QString NomePrograma();

// Pasta do executável em execução, com "/" no fim.
QString PathExe();

// Pasta de dados do programa: pasta de dados do usuário (XDG_DATA_HOME, em geral
// ~/.local/share) + "Tressel Software/Vexor Desk/" + NomePrograma() + "/". Não é criada aqui.
QString PathAppData();

// Não há versão do Windows nem pasta de sistema do Windows: valores fixos. GetVersaoWindows
// responde "wNT" (plataforma NT de versão atual); WindowsSystemDir, "/usr/lib"; UACAtivo, false.
QString GetVersaoWindows();
QString WindowsSystemDir();
bool UACAtivo();

// "NomeComputador" do tsl.cfg quando preenchido; senão o nome da máquina; senão "".
QString PegaNomeComputador();

// Verdadeiro quando a linha de comando traz a opção "-nome" ou "/nome" (sem diferenciar
// maiúsculas).
bool TemParametro(const QString& nome);

// Pasta temporária do programa, privada do usuário: <pasta temporária>/tmpVCS-<uid>/<executável>/,
// criada com modo 0700. Uma tmpVCS-<uid> que não seja uma pasta real do próprio usuário com modo
// 0700 (por exemplo criada antes por outro usuário) não é usada: o processo passa a usar uma
// pasta nova de nome aleatório. Com "/" no fim.
QString TempDir();

// Arquivo temporário em TempDir() com prefixo "ist_". A extensão é cortada a partir do primeiro
// "?" (extensões tiradas de endereços) e "/" nela vira "_". Com unico == 0 o nome é aleatório e
// o arquivo é criado vazio, com exclusividade; com unico != 0 o nome é "ist_" + unico em
// hexadecimal + extensão e o arquivo não é criado (um existente fica como está).
QString TempFile(int unico, const QString& extensao);

// Devolve ao sistema a memória livre do processo (sem efeito no comportamento).
void LiberaMemoria();
// A memória liberada fica com o processo até o próximo LiberaMemoria, em vez de voltar ao
// sistema a cada liberação: um serviço que atende pedidos parecidos em sequência reaproveita os
// mesmos blocos sem novas faltas de página. Blocos de 32 MB ou mais continuam voltando na hora.
// Para processos que chamam LiberaMemoria de tempos em tempos (o serviço de relatórios, a cada 30 s).
void AdiaDevolucaoMemoria();

// Flags de ExecutaPrograma.
inline constexpr int epOculto = 1;   // sem janela: a saída do programa é descartada
inline constexpr int epAguarda = 2;  // espera o fim e devolve o código de saída
inline constexpr int epElevacao = 4; // não se aplica aqui (ignorada)

// Executa o programa com os parâmetros (separados como no shell, aspas agrupam). Um "programa"
// que não é executável mas existe como arquivo é aberto com o programa associado. Devolve -1
// quando não iniciou (ou terminou por sinal, com epAguarda); 0 quando iniciou sem epAguarda; com
// epAguarda o código de saída, ou 259 quando a aplicação está sendo encerrada. Esperando na
// thread da interface, os eventos continuam sendo atendidos.
int ExecutaPrograma(QWidget* dono, const QString& programa, const QString& parametros, int flags);

// Abre o arquivo ou endereço com o programa associado. Sempre true.
bool AbreArquivo(const QString& arquivoOuEndereco);

// Executáveis daqui não têm recurso de versão: sempre "".
QString PegaVersaoArquivo(const QString& arquivo, bool completa);

// ---------------------------------------------------------------------------------------------
// Texto de arquivos

// Decodifica o conteúdo de um arquivo de texto: BOM UTF-8, UTF-16 LE ou BE; sem BOM, UTF-8
// quando válido, senão Windows-1252.
QString LeTextoArquivo(const QByteArray& bytes);

// Texto em Windows-1252 (bancos e arquivos do sistema de e-mail legado) e de volta. Caracteres
// sem lugar em Windows-1252 viram "?".
QString DeWindows1252(const QByteArray& bytes);
QByteArray ParaWindows1252(const QString& texto);

// Separa um texto em linhas em CR LF, CR ou LF; uma quebra no fim não abre linha vazia.
QStringList SeparaLinhas(const QString& texto);

// ---------------------------------------------------------------------------------------------
// Arquivos e pastas

// O caminho com "/" no fim.
QString AddSlash(const QString& caminho);

// Linhas do arquivo; vazia quando o arquivo não existe.
QStringList FileToStringList(const QString& arquivo);

// Texto do arquivo com cada linha seguida de CR LF; "" quando o arquivo não existe.
QString FileToString(const QString& arquivo);

// Grava o texto em UTF-8, cada linha seguida de CR LF, criando a pasta quando falta. A troca do
// conteúdo é atômica. Lança std::runtime_error quando não consegue gravar.
void StringToFile(const QString& arquivo, const QString& texto);

// Leva ao disco os arquivos (fdatasync) e as pastas (fsync) ao mesmo tempo: as confirmações
// simultâneas saem juntas no registro do sistema de arquivos, em vez de uma espera por arquivo.
// Devolve o caminho do primeiro que não pôde ser aberto ou confirmado; "" quando todos chegaram.
QString SincronizaNoDisco(const QStringList& Arquivos, const QStringList& Pastas);

// Tamanho em bytes do primeiro arquivo (por ordem de nome) que casa com o nome; "*" e "?" no
// nome do arquivo são curingas. -1 quando nenhum.
qint64 TamanhoArquivo(const QString& arquivo);
double TamanhoArquivoEmKB(const QString& arquivo);

// Tamanho em bytes do arquivo (0 para uma pasta); -1 quando não existe.
qint64 PegaTamanhoArquivo(const QString& arquivo);

// Manda o arquivo para a lixeira do usuário (padrão freedesktop). Quando o volume não tem
// lixeira utilizável o arquivo é apagado de vez, como faz a lixeira do Windows em volumes sem
// lixeira. Um link simbólico vai como link. true quando o arquivo saiu do lugar.
bool EnviaParaLixeira(const QString& arquivo);

// EnviaParaLixeira quando o arquivo existe; erros são ignorados.
void ApagaArquivo(const QString& arquivo);

// Copia origem para destino. Destino existente: nada acontece sem sobrescrever; com sobrescrever,
// é apagado antes. Falha ao apagar ou copiar lança std::runtime_error com a mensagem do sistema.
void CopiaArquivo(const QString& origem, const QString& destino, bool sobrescrever);

// Raiz do armazenamento compartilhado de arquivos (LocalizacaoArquivos), fornecida pelo programa.
void DefineProvedorLocalizacaoArquivos(std::function<QString()> provedor);
QString LocalizacaoArquivosAtual(); // "" sem provedor

// Apaga a árvore da pasta: arquivos vão para a lixeira (EnviaParaLixeira), subpastas por
// ApagaPasta. Recusa a raiz do armazenamento em qualquer nível, lançando std::runtime_error
// "Não é possível apagar esta pasta: " + raiz. Links simbólicos são removidos como links, nunca
// seguidos. Pasta inexistente (ou nome vazio): nada. Outras falhas não são informadas.
void ApagaPasta(const QString& pasta);

// ---------------------------------------------------------------------------------------------
// tsl.cfg e log

// Settings files of the programs (cfg_servidor.ini, cfg_monitor.ini, cfg_cliente.ini): one
// value of a section. Names compare without regard to case; blanks around names and values and
// one pair of quotes around a value are dropped; lines starting with ";" are comments.
// LeValorIni answers the default when the file, the section or the key is missing or the value is
// empty. GravaValorIni creates the folder and the file when missing (readable by its owner only:
// these files may hold passwords), replaces or adds the one key and keeps every other line.
QString LeValorIni(const QString& arquivo, const QString& secao, const QString& chave, const QString& padrao);
bool GravaValorIni(const QString& arquivo, const QString& secao, const QString& chave, const QString& valor);

// Valor da chave no tsl.cfg da pasta do programa: a primeira linha cuja parte antes do primeiro
// "=" é igual à chave (sem diferenciar maiúsculas; nada é aparado). Valor vazio, chave ausente ou
// arquivo inexistente: o padrão. Lido a cada chamada. Arquivo existente que não pode ser lido:
// std::runtime_error.
QString TslCFG(const QString& chave, const QString& padrao);

// Acrescenta a linha "[dd-MM hh:mm] texto" + CR LF a PathAppData() + "Logs/" + arquivo (vazio:
// "Log.txt"), criando a pasta Logs quando falta. Chamadas do processo são serializadas por
// TravaGlobal(). Nunca lança: uma falha vira um aviso em qWarning.
void Loga(const QString& texto, const QString& arquivo = {});

// Trava única do processo para o log e os caches de nomes.
QRecursiveMutex& TravaGlobal();

// ---------------------------------------------------------------------------------------------
// Interface (tudo passa pela ponte ui::bridge())

int Mensagem(const QString& texto, const QString& titulo, int flags);
// Se quem chama está na thread da interface (a do QCoreApplication). Sem aplicação: false.
bool NaThreadDaInterface();
void PoeCursor(bool ligado);
// Cursor de espera enquanto vive (uma leitura ou gravação demorada).
struct TAmpulheta {
    TAmpulheta() { PoeCursor(true); }
    ~TAmpulheta() { PoeCursor(false); }
    TAmpulheta(const TAmpulheta&) = delete;
    TAmpulheta& operator=(const TAmpulheta&) = delete;
};
// Pede uma linha de texto; std::nullopt quando cancelado ou sem ninguém para responder.
std::optional<QString> PedeTexto(const QString& titulo, const QString& pergunta, const QString& padrao = {},
                                 bool senha = false);

// Encerra o processo na hora com código 1, sem finalizações; com reinicia, inicia antes uma nova
// cópia do programa (só o caminho do programa quando somenteCaminhoPrograma, senão com os mesmos
// argumentos). Sob a ponte de testes lança ui::TerminateRequested.
[[noreturn]] void KillApplication(bool reinicia, bool somenteCaminhoPrograma = false);

// Os diálogos de arquivo e pasta, o foco, os ícones de tipo de arquivo e o editor de texto mostram
// widgets: ficam em untFuncoesInterface.h (biblioteca vd_common_widgets). A janela "Erro
// Inesperado" e MostraErro ficam em untErros.h.

// ---------------------------------------------------------------------------------------------
// Texto, datas e números (untFuncoesGerais_Texto.cpp)
//
// Números e datas são formatados sempre com as convenções do português do Brasil (vírgula
// decimal, ponto de milhar, nomes de meses e dias em português), nunca com as do processo. Os
// formatos seguem os códigos de sempre: "#,##0.00", "0", "dd/mm/yyyy", "hh:nn:ss" ...
// Datas vindas dos registros (contagem de dias desde 30/12/1899, com a hora como fração) são
// aceitas diretamente como double; a data zero é 30/12/1899 00:00.

// Posição (a partir de 1) da primeira ocorrência do padrão a partir de Inicio; "?" no padrão
// casa com qualquer caractere. 0 quando Inicio é 0 ou passa do texto, o padrão é vazio ou maior
// que o que resta, ou nada casa. A forma de 8 bits e a de texto largo dão as mesmas posições.
int ScanF(const QByteArray& Texto, const QByteArray& Padrao, int Inicio);
int ScanF(const QString& Texto, const QString& Padrao, int Inicio);

// Posição da última ocorrência que termina em Inicio ou antes (0: o fim do texto; limitado ao
// tamanho do texto), "?" como em ScanF; 0 quando nenhuma.
int ScanReverso(const QByteArray& Texto, const QByteArray& Padrao, int Inicio);
int ScanReverso(const QString& Texto, const QString& Padrao, int Inicio);

// Esvazia a lista e acrescenta as partes do texto separadas pelo separador, na ordem, vazias
// inclusive; um separador no fim não abre parte vazia ("1.2." e "1.2" dão 1 e 2; "1..2" dá 1,
// "" e 2). Texto vazio deixa a lista vazia.
void Split(QChar Separador, const QString& Texto, QStringList& Lista);

// Quantidade vezes CR LF.
QString pl(int Quantidade);

// Parte N (a partir de 1) do texto cortado no separador; "" quando há menos de N - 1
// separadores ou N < 1.
QString PegaParte(const QString& Texto, QChar Separador, int N);

// Um dos dois valores (os dois são avaliados).
template <class T>
inline T iif(bool Condicao, const T& SeVerdadeiro, const std::type_identity_t<T>& SeFalso) {
    return Condicao ? SeVerdadeiro : SeFalso;
}

// "1" ou "0".
QString BoolParaTexto(bool Valor);

// O número no formato ("default": "#,##0.00"). Arredonda a metade para longe do zero.
QString fValor(double Valor, const QString& Formato = QStringLiteral("default"));

// A data no formato ("default": "dd/mm/yyyy"); "" quando a data é zero (ou inválida) e
// VazioSeZero.
QString fData(const QDateTime& Data, const QString& Formato = QStringLiteral("default"),
              bool VazioSeZero = false);
QString fData(double Data, const QString& Formato = QStringLiteral("default"), bool VazioSeZero = false);

// Como fData, com "dd/mm/yyyy hh:nn:ss" para "default".
QString fDataHora(const QDateTime& Data, const QString& Formato = QStringLiteral("default"),
                  bool VazioSeZero = false);
QString fDataHora(double Data, const QString& Formato = QStringLiteral("default"), bool VazioSeZero = false);

// Tamanho de arquivo para exibição: abaixo de 1024 bytes, "1 Kb"; a partir de 2^30 bytes, os
// megabytes arredondados ("1.024 Mb"); entre os dois, os kilobytes arredondados ("2 Kb").
QString FormataTamanho(double Bytes);

// Primeiro índice (0 a MaiorIndice) cujo elemento é igual ao texto, os dois aparados e sem
// diferenciar maiúsculas; -1 quando nenhum.
int IndiceNoArray(const QStringList& Lista, int MaiorIndice, const QString& Texto);

// Listas de IDs delimitadas por pontos (".1.5."; o conjunto vazio é ""). ContemID: a lista
// contém "." + ID + "." (pontos dobrados entre IDs, como em ".3..5.", são aceitos).
bool ContemID(qint64 ID, const QString& Lista);
// LidoPor cresce acrescentando "." + ID + "." ...
QString IncluiIDLista(qint64 ID, const QString& Lista);
// ... e diminui trocando "." + ID + "." por "."; uma lista que fica só com pontos vira "".
QString RetiraIDLista(qint64 ID, const QString& Lista);

// Nome do mês em português ("Janeiro" ... "Dezembro").
QString NomeMes(const QDate& Data);

// Nome do dia da semana do número de dia contado desde 30/12/1899 (1 a 7: "Domingo" a
// "Sábado"); Curto: os três primeiros caracteres ("Dom").
QString NomeDiaSemana(int Dia, bool Curto = false);
QString NomeDiaSemanaData(const QDate& Data, bool Curto = false);

// Datas para as cláusulas WHERE, entre aspas duplas: modo 0 "yyyy-mm-ddThh:nn:ss"; modo 1 a
// data + "T00:00:00"; modo 2 a data + "T23:59:59"; outro modo a data sozinha.
QString DataParaSQL(int Modo, const QDateTime& Data);
// A data entre aspas duplas: "yyyy-mm-dd".
QString DiaParaSQL(const QDate& Data);
// "yyyy-mm-dd" com "Thh:nn:ss" opcional (sem "T": meia-noite). Texto curto demais, com
// caracteres que não são dígitos nas posições dos números ou com data/hora inexistente:
// std::invalid_argument.
QDateTime SQLParaData(const QString& Texto);

// Verdadeiro quando Atual (truncado) é múltiplo de Total / Partes (truncado, no mínimo 1).
// Partes < 1 conta como 1.
bool EhPassoProgresso(int Partes, int Total, double Atual);

// Troca as letras acentuadas pelas sem acento ("â" e "Â" ficam) e tira os "&" ("&&" deixa um).
QString TiraAcentos(const QString& Texto);

// Tira do texto cada um dos caracteres (vazio: ~ ` * ( ) ! @ # $ % ^ & - + \ | ? / < > : ; "
// , . [ ] { } e o espaço).
QString TiraCaracteresEspeciais(const QString& Texto, const QString& Caracteres = QString());

// Endereço de e-mail aceitável: sem controles, espaços, "<", ">" ou "?", um único "@", nenhuma
// parte vazia entre pontos e "@", e um domínio de ao menos duas partes cuja última (o domínio
// de topo) tem dois ou mais caracteres; as duas últimas partes só com letras, dígitos, "-" e
// "_", e ao menos uma letra ou dígito.
bool EmailValido(const QString& Endereco);

// Normaliza um texto de destinatários: junta "><" com ";", troca "," por ";", põe o nome de
// exibição entre aspas e tira os espaços do endereço. Um destinatário único e válido volta
// normalizado; vários (separados por ";") voltam normalizados; um inválido dá "". Quebras de
// linha e outros controles contam como espaços, de modo que nunca chegam a um cabeçalho.
QString NormalizaEnderecos(const QString& Texto);

// Verdadeiro quando o ponto está entre os cantos, bordas incluídas.
bool PontoNoRetangulo(const QPoint& Ponto, const QPoint& SuperiorEsquerdo, const QPoint& InferiorDireito);

// ---------------------------------------------------------------------------------------------
// Etiqueta de protocolo dos tickets

// Os dígitos do número na base (2 a 36), sem preenchimento.
QString ConverteBase(qint32 Numero, quint8 Base);

// A etiqueta do ticket: "{" + o ano de dois dígitos em hexadecimal + "." inserido como sexto
// caractere nos seis dígitos do ID em base 36 + "}", por exemplo "{1900.0001}" para o ticket 1
// em 2025. IDs fora de 1 a 2147483647: std::invalid_argument.
QString GeraProtocolo(qint64 ID);
QString GeraProtocolo(qint64 ID, const QDate& Hoje);

// ---------------------------------------------------------------------------------------------
// Ajustes para os testes (não usar nos programas).
namespace AjustesTeste {
// Pasta do tsl.cfg; "" volta a PathExe().
void DefinePastaTslCfg(const QString& pasta);
// Relógio do Loga; vazio volta ao relógio do sistema.
void DefineRelogio(std::function<QDateTime()> relogio);
} // namespace AjustesTeste
