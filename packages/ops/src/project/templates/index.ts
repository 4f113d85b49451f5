// Templates: reusable courses as folders or bundles, and the built-in starter.
export {
  makeTemplateDocument,
  instantiateTemplate,
  type MakeTemplateOptions,
  type InstantiateOptions,
  type Instantiated,
} from './template';
export * from './files';
export { saveTemplateFolder } from './staged-folder';
export { starterTemplate, builtInTemplates, STARTER_TEMPLATE_ID } from './starter';
export { styledText, type ParagraphSpec } from './course-text';
export { parseStrictJson } from './strict-json';
