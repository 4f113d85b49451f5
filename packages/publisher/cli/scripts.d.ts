declare module 'virtual:pelmar-package-scripts' {
  export const RUNTIME: string;
  export const ADAPTERS: Record<'scorm12' | 'scorm2004', string>;
}
