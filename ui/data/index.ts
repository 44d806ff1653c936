// Config sources and loader, annotations, save sync and the remote server
// client. The saves dialog (which brings its style sheet) is imported from
// './saves-dialog' by the page that shows it.
export * from './annotations';
export * from './backend';
export { BRIDGE_GLOBAL, callCommand, configSchemeUrl, findBridge, insideHost, revealConfig } from './host';
export type { HostBridge } from './host';
export { createHostConfigBackend } from './host-backend';
export { configFileText } from './json';
export * from './loader';
export * from './location';
export * from './remote-client';
export * from './save-id';
export * from './slugs';
export * from './sources';
export * from './sync';
