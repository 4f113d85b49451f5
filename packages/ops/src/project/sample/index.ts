// The built-in sample course.
export * from './sample-course';
export { SAMPLE_ILLUSTRATIONS } from './illustrations';
