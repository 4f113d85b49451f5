// ESLint for the front end: recommended TypeScript and Vue rules, plus the few this code needs.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import vue from 'eslint-plugin-vue';
import globals from 'globals';

// Product code gets the rules that need types; tests and tools stay on the fast rules.
const typed = ['packages/*/src/**/*.{ts,vue}', 'apps/desktop/src/**/*.{ts,vue}', 'preview-frame/src/**/*.ts'];
// Vue's rules where Vue is used: components and the editor's own scripts (its composables hold refs).
const vueFiles = ['**/*.vue', 'apps/desktop/**/*.ts'];

export default tseslint.config(
  {
    ignores: [
      '**/node_modules/',
      '**/dist/',
      '**/.cli/',
      '**/.vite/',
      'build/',
      'build-*/',
      'e2e/artifacts/',
      // Generated: their generators own them.
      'packages/zoz/src/generated/',
      'apps/desktop/src/native/host-commands.generated.ts',
    ],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'].map((c) => (c.rules && !c.files ? { ...c, files: vueFiles } : c)),
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'], sourceType: 'module' },
    },
    rules: {
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true },
      ],
      // A closure may read a value that is set once later; destructured values stay together.
      'prefer-const': ['error', { destructuring: 'all', ignoreReadBeforeAssign: true }],
      // The course format is open JSON read before it is checked; `any` marks those reads on purpose.
      '@typescript-eslint/no-explicit-any': 'off',
      // Names and texts are checked against control characters on purpose.
      'no-control-regex': 'off',
      // Components are named after what they show (Button, Stage); no HTML element shares those names here.
      'vue/multi-word-component-names': 'off',
      // An optional TypeScript prop is undefined when absent, and the components test for that.
      'vue/require-default-prop': 'off',
      // Layout is Prettier's job; these Vue rules would fight it.
      ...Object.fromEntries(
        [
          'vue/max-attributes-per-line',
          'vue/singleline-html-element-content-newline',
          'vue/multiline-html-element-content-newline',
          'vue/html-self-closing',
          'vue/html-indent',
          'vue/html-closing-bracket-newline',
          'vue/first-attribute-linebreak',
        ].map((r) => [r, 'off']),
      ),
    },
  },
  {
    files: typed,
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/switch-exhaustiveness-check': [
        'error',
        { considerDefaultExhaustiveForUnions: true, allowDefaultCaseForExhaustiveSwitch: true },
      ],
    },
  },
);
