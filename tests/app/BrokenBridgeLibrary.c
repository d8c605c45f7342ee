/* Only the first group's entries: binding must fail at the second group. */
int GetDriveList(void) { return 0; }
int GetUsbIdList(void) { return 0; }
int ATACBExecute(void) { return 0; }
int ATACBExecuteEx(void) { return 0; }
