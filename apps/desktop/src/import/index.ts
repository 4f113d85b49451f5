export { default as ImportDialog } from './ImportDialog.vue';
export { default as DropImportOverlay } from './DropImportOverlay.vue';
export { useImportInEditor } from './editor';
export { useImportReport } from './report/use-report';
