// The project-writing code an import runs, loaded with its first import: the start screen never
// writes a project, so this code stays out of the scripts it starts with.
export { ensureCourseFile, writeInitialProject } from '@dunmarrow/ops';
