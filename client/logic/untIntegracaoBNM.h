// untIntegracaoBNM: a chamada do cliente à biblioteca de novidades do fabricante (libtarvo.so),
// pela sua interface C. Cada chamada grava o arquivo de parâmetros (linhas nome=valor) na pasta
// "BNM" dos dados do cliente, carrega a biblioteca pelo caminho completo (ao lado do programa),
// chama a função e a descarrega. Por ora o cliente usa só a última novidade guardada (botão
// "Novidades do Vexor" da caixa "Sobre"); a consulta periódica, o relatório de conexão e os
// banners vêm com a integração completa.
#pragma once

#include <QString>

enum class TFuncaoBNM { fnAbrirUltima = 3 };

// A pasta dos arquivos da integração (PathAppData + "BNM/"), criada quando falta.
QString PastaBNM();
// O caminho da biblioteca: a do lado do programa, ou a definida (testes).
QString CaminhoBibliotecaTarvo();
void DefineCaminhoBibliotecaTarvo(const QString& Caminho);

// As linhas do arquivo de parâmetros, na ordem de sempre (CR LF); "UltimoRegistro" só quando
// tvk_ultimobaixado.ini existe na pasta.
QByteArray ParametrosBNM(const QString& Pasta, qint64 HandleAplicacao);
// Grava o arquivo de parâmetros na pasta (substituindo o anterior) e devolve o seu caminho.
QString GravaParametrosBNM(const QString& Pasta, qint64 HandleAplicacao);

// Executa a função (na thread da interface: a biblioteca mostra janelas). fnAbrirUltima: sem
// mensagem guardada, "Nenhuma mensagem para visualizar!". Sem a biblioteca, a mensagem fatal e o
// fim do programa. Falso quando nada foi mostrado.
bool ExecutaIntegracaoBNM(TFuncaoBNM Funcao, qint64 HandleAplicacao = 0);
