// untBackup_Principal: liga as cópias de segurança à janela principal do servidor (os botões
// "Agendamento de Backup", "Criar Backup Completo" e "Restaurar Backup", a verificação da agenda a
// cada minuto e o andamento no painel de backup).
#pragma once

class TfrmPrincipal_Servidor;
class TBackup;

void InstalaBackups(TfrmPrincipal_Servidor& Janela);
// Mostra o andamento do backup no painel da janela.
void LigaAndamento(TBackup& Backup, TfrmPrincipal_Servidor& Janela);
