export { BROWSER_REFUSAL, Channel, invoke, invokeRaw, isDesktop, listen, resetTransportForTests } from './transport';
export { app, currentWindow, dialog, fs, reportBooted } from './shell';
export type { DialogFilter, DirEntry, FileStat } from './shell';
