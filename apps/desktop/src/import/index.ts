export { default as ImportDialog } from './ImportDialog.vue';
export { default as DropImportOverlay } from './DropImportOverlay.vue';
export { useImportInEditor } from './editor';
export { default as ImportReportDialog } from './report/ImportReportDialog.vue';
export { default as ImportReportContent } from './report/ImportReportContent.vue';
export { useImportReport } from './report/use-report';
