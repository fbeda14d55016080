// SPDX-License-Identifier: MIT
// The main window: its settings, components and event bindings.
object Form1: TForm1
  Left = 197
  Top = 135
  ClientWidth = 536
  ClientHeight = 301
  Caption = 'Penlark'
  Color = clSilver
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = [fsBold]
  BorderIcons = [biSystemMenu, biMinimize, biMaximize]
  AutoScroll = False
  Menu = MainMenu1
  Icon = ':/resources/images/penlark-32.svg'
  OnCloseQuery = FormCloseQuery
  object ToolBar1: TToolBar
    Left = 0
    Top = 0
    Width = 536
    Height = 29
    Align = alTop
    AccessibleName = '工具栏'
    ButtonWidth = 33
    ButtonHeight = 23
    Images = ImageList1
    ShowCaptions = False
    object ToolButton1: TToolButton
      Left = 0
      Top = 2
      Hint = '新建|创建新文档'
      ImageIndex = 0
      OnClick = N2Click
    end
    object ToolButton2: TToolButton
      Left = 33
      Top = 2
      Hint = '打开|打开已存在文档'
      ImageIndex = 1
      OnClick = O1Click
    end
    object ToolButton3: TToolButton
      Left = 66
      Top = 2
      Hint = '保存|保存活动文档'
      ImageIndex = 2
      OnClick = S1Click
    end
    object ToolButton4: TToolButton
      Left = 99
      Top = 2
      Width = 8
      Style = tbsSeparator
    end
    object ToolButton5: TToolButton
      Left = 107
      Top = 2
      Hint = '查找指定文本'
      ImageIndex = 3
      OnClick = L1Click
    end
    object ToolButton17: TToolButton
      Left = 140
      Top = 2
      Hint = '替换指定文本'
      ImageIndex = 11
      OnClick = G1Click
    end
    object ToolButton6: TToolButton
      Left = 173
      Top = 2
      Width = 8
      Style = tbsSeparator
    end
    object ToolButton7: TToolButton
      Left = 181
      Top = 2
      Hint = '剪切|剪切选定内容并放在剪切板上'
      ImageIndex = 4
      OnClick = T1Click
    end
    object ToolButton8: TToolButton
      Left = 214
      Top = 2
      Hint = '复制|复制选定内容并放在剪切板上'
      ImageIndex = 5
      OnClick = C1Click
    end
    object ToolButton9: TToolButton
      Left = 247
      Top = 2
      Hint = '粘贴|插入剪切板上的内容'
      ImageIndex = 6
      OnClick = P1Click
    end
    object ToolButton10: TToolButton
      Left = 280
      Top = 2
      Hint = '撤销|撤销上次操作'
      ImageIndex = 7
      OnClick = ToolButton10Click
    end
    object ToolButton11: TToolButton
      Left = 313
      Top = 2
      Width = 8
      Style = tbsSeparator
    end
    object ToolButton12: TToolButton
      Left = 321
      Top = 2
      Hint = '字数统计|统计您一共书写了多少汉字'
      ImageIndex = 8
      OnClick = T2Click
    end
    object ToolButton19: TToolButton
      Left = 354
      Top = 2
      Hint = '字体放大'
      ImageIndex = 13
      OnClick = B1Click
    end
    object ToolButton20: TToolButton
      Left = 387
      Top = 2
      Hint = '字体缩小'
      ImageIndex = 12
      OnClick = S2Click
    end
    object ToolButton18: TToolButton
      Left = 420
      Top = 2
      Hint = '背景颜色'
      ImageIndex = 14
      OnClick = C2Click
    end
    object ToolButton13: TToolButton
      Left = 453
      Top = 2
      Width = 8
      Style = tbsSeparator
    end
    object ToolButton14: TToolButton
      Left = 461
      Top = 2
      Hint = '关于Penlark'
      ImageIndex = 9
      OnClick = penlarkG1Click
    end
    object ToolButton16: TToolButton
      Left = 494
      Top = 2
      Width = 7
      Style = tbsSeparator
    end
    object ToolButton15: TToolButton
      Left = 501
      Top = 2
      Hint = '联系作者Vorel'
      ImageIndex = 10
      OnClick = VorelE1Click
    end
  end
  object NoticeBar: TNoticeBar
    Align = alTop
  end
  object RichEdit: TRichEdit
    Align = alClient
    AccessibleName = '编辑区'
    Color = clWindow
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -14
    Font.Name = '楷体_GB2312'
    Font.Style = []
    HideSelection = True
    MaxLength = 0
    ScrollBars = ssBoth
    WordWrap = True
    OnDropFile = RichEditDropFile
  end
  object StatusBar: TStatusBar
    Height = 21
    Align = alBottom
    AccessibleName = '状态栏'
    Panels = <
      item
        Text = '当前操作：'
        Width = 250
      end
      item
        Text = '系统时间：'
        Width = 50
      end>
  end
  object MainMenu1: TMainMenu
    object N1: TMenuItem
      Caption = '文件(&F)'
      object O1: TMenuItem
        Caption = '打开(&O)'
        OnClick = O1Click
      end
      object N2: TMenuItem
        Caption = '新建(&N)'
        OnClick = N2Click
      end
      object S1: TMenuItem
        Caption = '保存(&S)'
        OnClick = S1Click
      end
      object A1: TMenuItem
        Caption = '另存为(&A)'
        OnClick = S1Click
      end
      object tuichgu1: TMenuItem
        Caption = '退出(&X)'
        OnClick = tuichgu1Click
      end
    end
    object N3: TMenuItem
      Caption = '编辑(&E)'
      object T1: TMenuItem
        Caption = '剪切(&T)'
        OnClick = T1Click
      end
      object C1: TMenuItem
        Caption = '复制(&C)'
        OnClick = C1Click
      end
      object P1: TMenuItem
        Caption = '粘贴(&P)'
        OnClick = P1Click
      end
      object L1: TMenuItem
        Caption = '查找(&F)'
        OnClick = L1Click
      end
      object G1: TMenuItem
        Caption = '替换(&G)'
        OnClick = G1Click
      end
      object A2: TMenuItem
        Caption = '全选(&A)'
        OnClick = A2Click
      end
    end
    object O2: TMenuItem
      Caption = '格式(&O)'
      object F1: TMenuItem
        Caption = '文本字体(&F)'
        OnClick = F1Click
      end
      object T2: TMenuItem
        Caption = '字数统计(&W)'
        OnClick = T2Click
      end
      object B1: TMenuItem
        Caption = '字体放大(&B)'
        OnClick = B1Click
      end
      object S2: TMenuItem
        Caption = '字体缩小(&S)'
        OnClick = S2Click
      end
      object C2: TMenuItem
        Caption = '背景颜色(&C)'
        OnClick = C2Click
      end
    end
    object H1: TMenuItem
      Caption = '帮助(&H)'
      object VorelE1: TMenuItem
        Caption = '联系作者Vorel(&E)'
        OnClick = VorelE1Click
      end
      object penlarkG1: TMenuItem
        Caption = '关于penlark(&G)'
        OnClick = penlarkG1Click
      end
    end
  end
  object ImageList1: TImageList
    Width = 16
    Height = 16
    Images = (
      ':/resources/images/tb00.svg'
      ':/resources/images/tb01.svg'
      ':/resources/images/tb02.svg'
      ':/resources/images/tb03.svg'
      ':/resources/images/tb04.svg'
      ':/resources/images/tb05.svg'
      ':/resources/images/tb06.svg'
      ':/resources/images/tb07.svg'
      ':/resources/images/tb08.svg'
      ':/resources/images/tb09.svg'
      ':/resources/images/tb10.svg'
      ':/resources/images/tb11.svg'
      ':/resources/images/tb12.svg'
      ':/resources/images/tb13.svg'
      ':/resources/images/tb14.svg'
    )
  end
  object OpenDialog1: TOpenDialog
    FileName = '.txt'
    Filter = 'text file (*.txt)|*.txt|all file (*.*)|*.*'
    FilterIndex = 1
    Options = [ofHideReadOnly, ofEnableSizing]
  end
  object SaveDialog1: TSaveDialog
    FileName = '.txt'
    Filter = 'text file (*.txt)|*.txt|all file (*.*)|*.*'
    FilterIndex = 1
    Options = [ofHideReadOnly, ofEnableSizing]
  end
  object FontDialog: TFontDialog
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = '楷体_GB2312'
    Font.Style = []
    Options = [fdEffects]
  end
  object ColorDialog1: TColorDialog
    Color = clBlack
  end
  object FindDialog: TFindDialog
    Options = [frDown]
    OnFind = FindDialogFind
  end
  object ReplaceDialog: TReplaceDialog
    Options = [frDown, frHideUpDown]
    OnFind = ReplaceDialogFind
    OnReplace = ReplaceDialogReplace
  end
  object Timer1: TTimer
    Enabled = True
    Interval = 1000
    OnTimer = Timer1Timer
  end
end
