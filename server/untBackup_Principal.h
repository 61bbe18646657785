// untBackup_Principal: liga as cópias de segurança à janela principal do servidor (os botões
// "Agendamento de Backup", "Criar Backup Completo" e "Restaurar Backup", a verificação da agenda a
// cada minuto e o andamento no painel de backup).
#pragma once

#include <QDateTime>

#include <functional>

class TfrmPrincipal_Servidor;
class TBackup;

// Relogio: a hora da verificação da agenda (padrão: a do sistema).
void InstalaBackups(TfrmPrincipal_Servidor& Janela, std::function<QDateTime()> Relogio = {});
// Mostra o andamento do backup no painel da janela.
void LigaAndamento(TBackup& Backup, TfrmPrincipal_Servidor& Janela);
