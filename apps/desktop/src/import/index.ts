export { default as DropImportOverlay } from './DropImportOverlay.vue';
export { useImportInEditor } from './editor';
export { useImportReport } from './report/use-report';
