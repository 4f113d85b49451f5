export { useImportInEditor } from './editor';
export { useImportReport } from './report/use-report';
