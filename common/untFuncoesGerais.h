// untFuncoesGerais: rotinas gerais de todos os programas (máquina, arquivos e pastas, tsl.cfg,
// log em texto, mensagens e fim do processo).
//
// Caminhos usam "/" e as pastas devolvidas terminam em "/". Arquivos de texto são gravados em
// UTF-8 e lidos por LeTextoArquivo (BOM UTF-8/UTF-16; sem BOM, UTF-8 quando válido, senão
// Windows-1252).
#pragma once

#include "platform/ui/bridge.h"
#include "platform/ui/message_box.h"

#include <QByteArray>
#include <QDateTime>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QTextEdit;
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

// Diálogos de arquivo. O filtro aceita a forma "Descrição|*.ext;*.ext2|..." ou a do Qt.
// "" quando cancelado.
QString SelecionaArquivo(const QString& filtro);
QString AbrePasta();

// ---------------------------------------------------------------------------------------------
// tsl.cfg e log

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
void PoeCursor(bool ligado);
// Pede uma linha de texto; std::nullopt quando cancelado ou sem ninguém para responder.
std::optional<QString> PedeTexto(const QString& titulo, const QString& pergunta, const QString& padrao = {},
                                 bool senha = false);

// Encerra o processo na hora com código 1, sem finalizações; com reinicia, inicia antes uma nova
// cópia do programa (só o caminho do programa quando somenteCaminhoPrograma, senão com os mesmos
// argumentos). Sob a ponte de testes lança ui::TerminateRequested.
[[noreturn]] void KillApplication(bool reinicia, bool somenteCaminhoPrograma = false);

// Dá o foco ao controle quando ele pode recebê-lo.
void SetaFocus(QWidget* controle);

// Ícone pequeno do tipo de arquivo da extensão (com o ponto) no rótulo, ajustado ao ícone.
void PoeIconeExtensao(const QString& extensao, QLabel* imagem);

// Põe o cursor no começo da linha (a partir de 1); com menos linhas, acrescenta uma linha vazia.
void VaiParaLinha(QTextEdit* editor, int linha);

// ---------------------------------------------------------------------------------------------
// Ajustes para os testes (não usar nos programas).
namespace AjustesTeste {
// Pasta do tsl.cfg; "" volta a PathExe().
void DefinePastaTslCfg(const QString& pasta);
// Relógio do Loga; vazio volta ao relógio do sistema.
void DefineRelogio(std::function<QDateTime()> relogio);
} // namespace AjustesTeste
