export { createReportProblem, type ReportProblemSources } from './report-problem';
export { default as ReportProblemDialog } from './ReportProblemDialog.vue';
export { default as FeedbackPanel } from './FeedbackPanel.vue';
