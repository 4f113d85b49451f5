// The fidelity report's builder and writers, fetched when an import or an export writes a report:
// their guidance tables are large and the start screen needs none.
export { buildFidelityReport, writeFidelityReportJson, writeFidelityReportMarkdown } from '@dunmarrow/importers/client';
